#pragma once
// The tunnel devices, named by the service itself: the kill switch lets
// through whatever passes the tunnel's device, so no caller's input may
// name it (an uplink named there would open the firewall).
#include <QString>

namespace duvuzero {

// The device openvpn makes (its --dev).
inline const QString openVpnDevice = QStringLiteral("duvuzero-ovpn");
// The device sing-box makes: written into every tun inbound.
inline const QString singBoxDevice = QStringLiteral("duvuzero-tun");

} // namespace duvuzero
