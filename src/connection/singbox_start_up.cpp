// VpnProvider: what start-up asks of the sing-box back-end.
#include "connection/vpn_provider.h"

#include "core/debug_log.h"

namespace duvuzero {

// The sing-box back-end is not part of this build yet: nothing to start,
// nothing running, no status to listen to.
void VpnProvider::_startSingbox() {}

QCoro::Task<QString> VpnProvider::_singboxStatus()
{
    co_return QStringLiteral("stopped");
}

void VpnProvider::_registerSingboxStatusCallback() {}

} // namespace duvuzero
