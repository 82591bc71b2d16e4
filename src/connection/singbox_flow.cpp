// VpnProvider: the sing-box connect and disconnect flows (VLESS, VMess, WireGuard).
#include "connection/vpn_provider.h"

#include "core/debug_log.h"

namespace duvuzero {

// The sing-box back-end is not part of this build yet: a connect ends where
// it started, disconnected, so no screen waits for a tunnel that never comes.
QCoro::Task<> VpnProvider::connectVmessVlessWireGuard(ViewRef)
{
    debugLog(QStringLiteral("sing-box connect is not available in this build"));
    _vpnState = DuvuzEroStates::disconnected;
    isConnecting = false;
    notifyListeners();
    co_return;
}

QCoro::Task<> VpnProvider::disconnectSingbox()
{
    debugLog(QStringLiteral("sing-box disconnect is not available in this build"));
    _vpnState = DuvuzEroStates::disconnected;
    isDisconnecting = false;
    notifyListeners();
    co_return;
}

} // namespace duvuzero
