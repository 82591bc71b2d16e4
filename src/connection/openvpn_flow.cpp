// VpnProvider: the OpenVPN connect and disconnect flows.
#include "connection/vpn_provider.h"

#include "core/debug_log.h"

namespace duvuzero {

// The OpenVPN back-end is not part of this build yet: the toggle's
// `connecting` is undone so the state never stays stuck.
QCoro::Task<> VpnProvider::connectOpenVpn(ViewRef)
{
    debugLog(QStringLiteral("OpenVPN connect is not available in this build"));
    _vpnState = DuvuzEroStates::disconnected;
    isConnecting = false;
    connectingSince.reset();
    notifyListeners();
    co_return;
}

QCoro::Task<> VpnProvider::disconnectOpenVpn()
{
    debugLog(QStringLiteral("OpenVPN disconnect is not available in this build"));
    _vpnState = DuvuzEroStates::disconnected;
    isDisconnecting = false;
    notifyListeners();
    co_return;
}

} // namespace duvuzero
