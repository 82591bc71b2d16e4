// VpnProvider: start-up (init), the restore of a tunnel left running by an
// earlier run, and automatic connection.
#include "connection/vpn_provider.h"

#include "core/async.h"
#include "core/debug_log.h"
#include "core/preferences.h"

namespace duvuzero {

QCoro::Task<> VpnProvider::autoConnect(ViewRef view)
{
    autoConnectOn = Preferences::instance().getBool(QStringLiteral("autoConnect")).value_or(false);
    debugLog(QStringLiteral("autoConnect: autoConnectOn=%1").arg(autoConnectOn ? "true" : "false"));
    if (_blockStartedEvents) {
        debugLog(QStringLiteral("autoConnect: Blocked - _blockStartedEvents is true"));
        co_return;
    }
    if (suppressUntil && Clock::instance().steadyNow() < *suppressUntil) {
        debugLog(QStringLiteral("autoConnect: Blocked - still in suppression period"));
        co_return;
    }
    if (servers.empty()) {
        debugLog(QStringLiteral("autoConnect: Blocked - no servers available"));
        co_return;
    }
    if (autoConnectOn && vpnState() == DuvuzEroStates::disconnected && !isConnecting && !isDisconnecting) {
        debugLog(QStringLiteral("Auto connecting VPN..."));
        connectRequested = true;
        detach(toggleVpn(view), QStringLiteral("toggleVpn"));
        notifyListeners();
    }
}

} // namespace duvuzero
