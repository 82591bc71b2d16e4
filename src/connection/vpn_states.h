#pragma once
// The connection state shown to the user and the tunnel protocols.
#include <QString>

#include <optional>

namespace duvuzero {

enum class DuvuzEroStates { connected, connecting, disconnected, disconnecting };

enum class Protocols { vless, wireguard, openvpn, vmess };

// The `name` text of a value: what the preferences store keeps, what keys and log lines carry.
QString name(DuvuzEroStates state);
QString name(Protocols protocol);

// The value whose name is exactly `text`, if any.
std::optional<Protocols> protocolFromName(const QString &text);

// VLESS, VMess and WireGuard run through sing-box; OpenVPN through its own helper.
inline bool runsOnSingbox(Protocols protocol)
{
    return protocol != Protocols::openvpn;
}

} // namespace duvuzero
