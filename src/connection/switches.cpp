// VpnProvider: the user's stored switches.
#include "connection/vpn_provider.h"

#include "core/debug_log.h"
#include "core/preferences.h"

namespace duvuzero {

namespace keys {
const QString darkMode = QStringLiteral("darkMode");
const QString dnsLeakProtection = QStringLiteral("dnsLeakProtection");
const QString autoConnect = QStringLiteral("autoConnect");
} // namespace keys

QCoro::Task<> VpnProvider::loadThemeMode()
{
    darkMode = Preferences::instance().getBool(keys::darkMode).value_or(false);
    notifyListeners();
    co_return;
}

QCoro::Task<> VpnProvider::loadDnsLeakProtection()
{
    dnsLeakProtection = Preferences::instance().getBool(keys::dnsLeakProtection).value_or(true);
    notifyListeners();
    co_return;
}

void VpnProvider::toggleDnsLeakProtection()
{
    dnsLeakProtection = !dnsLeakProtection;
    Preferences::instance().setBool(keys::dnsLeakProtection, dnsLeakProtection);
    debugLog(QStringLiteral("DNS Leak Protection toggled: %1").arg(dnsLeakProtection ? "true" : "false"));
    notifyListeners();
}

// Takes effect at the next start, when init reads it.
void VpnProvider::toggleAutoConnectState()
{
    autoConnectOn = !autoConnectOn;
    // Named, so the line reads as the log's and not as stray output.
    debugLog(QStringLiteral("Auto Connect toggled: %1").arg(autoConnectOn ? "true" : "false"));
    Preferences::instance().setBool(keys::autoConnect, autoConnectOn);
    notifyListeners();
}

void VpnProvider::toggleDarkMode()
{
    darkMode = !darkMode;
    Preferences::instance().setBool(keys::darkMode, darkMode);
    notifyListeners();
}

} // namespace duvuzero
