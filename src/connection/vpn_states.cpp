/*
 * Translates connection states and protocols to fixed texts, and protocol texts back to values.
 * The way back compares against name(), so each spelling is kept in one place.
 */
#include "connection/vpn_states.h"

#include <array>

namespace duvuzero {

QString name(DuvuzEroStates state)
{
    switch (state) {
    case DuvuzEroStates::connected:
        return QStringLiteral("connected");
    case DuvuzEroStates::connecting:
        return QStringLiteral("connecting");
    case DuvuzEroStates::disconnected:
        return QStringLiteral("disconnected");
    case DuvuzEroStates::disconnecting:
        return QStringLiteral("disconnecting");
    }
    // Reached only by a value outside the enum; it gives a null string.
    return {};
}

QString name(Protocols protocol)
{
    switch (protocol) {
    case Protocols::vless:
        return QStringLiteral("vless");
    case Protocols::wireguard:
        return QStringLiteral("wireguard");
    case Protocols::openvpn:
        return QStringLiteral("openvpn");
    case Protocols::vmess:
        return QStringLiteral("vmess");
    }
    return {};
}

std::optional<Protocols> protocolFromName(const QString &text)
{
    // A new protocol must be listed here too, or its name reads back as nullopt.
    constexpr std::array all{Protocols::vless, Protocols::wireguard, Protocols::openvpn, Protocols::vmess};
    for (Protocols protocol : all) {
        // Case counts: "VLESS" matches nothing.
        if (name(protocol) == text)
            return protocol;
    }
    return std::nullopt;
}

} // namespace duvuzero
