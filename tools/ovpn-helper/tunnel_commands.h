#pragma once
// "status" and "disconnect": both ask the running openvpn through its
// management socket, and touch only the helper's own openvpn.
#include "helper_output.h"

namespace qimovpn {

Json tunnelStatus();
Json disconnectTunnel();

} // namespace qimovpn
