#pragma once
// What a tunnel needs from the system: the openvpn program, a usable TUN
// device and the capability to create network devices.
#include "helper_output.h"

#include <string>

namespace qimovpn {

// QIMOVPN_OPENVPN when set, else Debian's /usr/sbin/openvpn.
std::string openvpnPath();
bool openvpnFound();
// QIMOVPN_TUN_DEVICE when set, else /dev/net/tun.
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
