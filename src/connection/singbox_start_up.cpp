// VpnProvider: what start-up asks of the sing-box back-end.
#include "connection/vpn_provider.h"

#include "tunnel/network_singbox.h"

namespace duvuzero {

void VpnProvider::_startSingbox()
{
    NetworkSingbox::instance().init();
}

QCoro::Task<QString> VpnProvider::_singboxStatus()
{
    co_return co_await NetworkSingbox::instance().getVPNStatus();
}

// The sing-box status callback arrives with the sing-box connect flow; until
// then start-up registers none and the state follows the flows alone.
void VpnProvider::_registerSingboxStatusCallback() {}

} // namespace duvuzero
