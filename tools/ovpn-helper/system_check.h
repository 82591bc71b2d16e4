#pragma once
// What a tunnel needs from the system: the openvpn program, a usable TUN
// device and the capability to create network devices.
#include "helper_output.h"

#include <string>

namespace qimovpn {

// Debian's /usr/sbin/openvpn (a test build takes QIMOVPN_OPENVPN first).
std::string openvpnPath();
bool openvpnFound();
// /dev/net/tun (a test build takes QIMOVPN_TUN_DEVICE first).
std::string tunDevicePath();
// The TUN device exists and opens for reading and writing.
bool tunUsable();
// CAP_NET_ADMIN in the effective set: needed to create the tunnel's device.
bool hasNetAdmin();

// Whether the helper's adapter exists, and whether it is up.
struct AdapterInfo {
    bool exists = false;
    bool up = false;
};
AdapterInfo adapterInfo(const std::string &name);

// The "check" and "install" answers.
Json checkSystem();
Json installDrivers();

} // namespace qimovpn
