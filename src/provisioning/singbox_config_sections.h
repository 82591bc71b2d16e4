#pragma once
// The sections of a sing-box configuration, as JSON values. Internal to the
// configuration builder.
#include "core/json.h"
#include "panel/residential_ip.h"

#include <QString>

#include <optional>
#include <string>

namespace duvuzero::singbox {

// VLESS and VMess share one shape (IPv4 only, gvisor stack, rule sets);
// WireGuard has its own.
enum class Shape { streamProxy, wireguard };

// `tunnelOutbound` is the tag of the VLESS, VMess or WireGuard outbound
// itself: the service's own resolver, plain UDP inside the tunnel, is reached
// through it even when "proxy" is the residential proxy's selector (an HTTP
// proxy carries no UDP). The DNS-over-HTTPS resolvers go through "proxy".
Json dnsSection(bool adBlock, bool geositeRule, bool useLocalDns, bool blockIpv6,
                const std::string &tunnelOutbound = "proxy");
Json inboundsSection(Shape shape);
Json routeSection(Shape shape);

// The tunnel outbound's tag: "proxy" alone, or `innerTag` behind a residential proxy.
std::string tunnelTag(const std::optional<ResidentialIp> &residential, const char *innerTag);

Json vlessOutbound(const std::string &tag, const QString &serverAddress, qint64 port, const QString &uuid,
                   const QString &serverName, const QString &publicKey, const QString &shortId);
Json vmessOutbound(const std::string &tag, const QString &serverAddress, qint64 port, const QString &uuid,
                   const QString &wsPath);
// `interfaceAddress` is the INI's Address line: one prefix, or several
// separated by commas. `presharedKey` is written only when given.
Json wireguardOutbound(const QString &peerHost, qint64 peerPort, const QString &interfaceAddress,
                       const QString &privateKey, const QString &peerPublicKey, const QString &presharedKey);
// The outbounds list: the selector and the residential HTTP proxy (when one
// is given), the tunnel outbound, then "dns-out", "direct" and "block".
Json outboundsSection(const std::optional<ResidentialIp> &residential, Json tunnelOutbound);

// The whole document: "log", "dns", "inbounds", "outbounds", "route", "experimental".
QString documentText(Json dns, Json inbounds, Json outbounds, Json route);

// A QString as a JSON string value.
inline Json text(const QString &value)
{
    return Json(toStdString(value));
}

} // namespace duvuzero::singbox
