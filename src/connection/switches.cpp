// VpnProvider: the user's stored switches.
#include "connection/vpn_provider.h"

#include "core/preferences.h"

namespace duvuzero {

namespace keys {
const QString darkMode = QStringLiteral("darkMode");
} // namespace keys

QCoro::Task<> VpnProvider::loadThemeMode()
{
    darkMode = Preferences::instance().getBool(keys::darkMode).value_or(false);
    notifyListeners();
    co_return;
}

void VpnProvider::toggleDarkMode()
{
    darkMode = !darkMode;
    Preferences::instance().setBool(keys::darkMode, darkMode);
    notifyListeners();
}

} // namespace duvuzero
