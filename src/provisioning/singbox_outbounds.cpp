#include "provisioning/singbox_config_sections.h"

#include <QStringList>

namespace duvuzero::singbox {

namespace {

constexpr qint64 fallbackResidentialPort = 1080;

qint64 residentialPort(const QString &portText)
{
    bool ok = false;
    const qint64 port = portText.toLongLong(&ok, 10);
    return ok ? port : fallbackResidentialPort;
}

// The residential HTTP proxy, reached through the tunnel outbound `innerTag`.
Json httpProxyOutbound(const ResidentialIp &residential, const std::string &innerTag)
{
    return Json{
        {"type", "http"},
        {"tag", "HTTP-Proxy"},
        {"server", text(residential.ip)},
        {"server_port", residentialPort(residential.port)},
        {"username", text(residential.username)},
        {"password", text(residential.password)},
        {"detour", innerTag},
    };
}

} // namespace

std::string tunnelTag(const std::optional<ResidentialIp> &residential, const char *innerTag)
{
    return residential ? std::string(innerTag) : std::string("proxy");
}

Json vlessOutbound(const std::string &tag, const QString &serverAddress, qint64 port, const QString &uuid,
                   const QString &serverName, const QString &publicKey, const QString &shortId)
{
    Json tls = Json::object();
    tls["enabled"] = true;
    tls["server_name"] = text(serverName);
    tls["insecure"] = false;
    tls["utls"] = Json{{"enabled", true}, {"fingerprint", "chrome"}};
    tls["reality"] = Json{{"enabled", true}, {"public_key", text(publicKey)}, {"short_id", text(shortId)}};
    return Json{
        {"type", "vless"},
        {"tag", tag},
        {"server", text(serverAddress)},
        {"server_port", port},
        {"uuid", text(uuid)},
        {"flow", "xtls-rprx-vision"},
        {"tls", std::move(tls)},
    };
}

Json vmessOutbound(const std::string &tag, const QString &serverAddress, qint64 port, const QString &uuid,
                   const QString &wsPath)
{
    // The WebSocket Host header names the same host as "server".
    Json transport = Json{{"type", "ws"}, {"path", text(wsPath)}, {"headers", Json{{"Host", text(serverAddress)}}}};
    return Json{
        {"type", "vmess"},
        {"tag", tag},
        {"server", text(serverAddress)},
        {"server_port", port},
        {"uuid", text(uuid)},
        {"security", "aes-128-gcm"},
        {"alter_id", 0},
        {"transport", std::move(transport)},
        {"tls", Json{{"enabled", false}}},
    };
}

Json wireguardOutbound(const QString &peerHost, qint64 peerPort, const QString &interfaceAddress,
                       const QString &privateKey, const QString &peerPublicKey, const QString &presharedKey)
{
    // A dual-stack line ("10.8.0.2/32, fd00:8::2/128") is one prefix per
    // element: sing-box parses each element as a single prefix.
    Json addresses = Json::array();
    for (const QString &prefix : interfaceAddress.split(QLatin1Char(','))) {
        if (!prefix.trimmed().isEmpty())
            addresses.push_back(text(prefix.trimmed()));
    }
    Json outbound = Json::object();
    outbound["type"] = "wireguard";
    outbound["tag"] = "proxy";
    outbound["server"] = text(peerHost);
    outbound["server_port"] = peerPort;
    outbound["local_address"] = std::move(addresses);
    outbound["private_key"] = text(privateKey);
    outbound["peer_public_key"] = text(peerPublicKey);
    // A peer the server holds a preshared key for completes no handshake without it.
    if (!presharedKey.isEmpty())
        outbound["pre_shared_key"] = text(presharedKey);
    outbound["mtu"] = 1420;
    outbound["workers"] = 4;
    return outbound;
}

Json outboundsSection(const std::optional<ResidentialIp> &residential, Json tunnelOutbound)
{
    Json outbounds = Json::array();
    if (residential) {
        const std::string innerTag = tunnelOutbound["tag"].get<std::string>();
        // The selector's first entry is its default: all traffic leaves
        // through the residential proxy, which itself rides the tunnel.
        outbounds.push_back(Json{
            {"tag", "proxy"},
            {"type", "selector"},
            {"outbounds", Json::array({"HTTP-Proxy", innerTag})},
        });
        outbounds.push_back(httpProxyOutbound(*residential, innerTag));
    }
    outbounds.push_back(std::move(tunnelOutbound));
    outbounds.push_back(Json{{"type", "dns"}, {"tag", "dns-out"}});
    outbounds.push_back(Json{{"type", "direct"}, {"tag", "direct"}});
    outbounds.push_back(Json{{"type", "block"}, {"tag", "block"}});
    return outbounds;
}

} // namespace duvuzero::singbox
