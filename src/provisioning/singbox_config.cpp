#include "provisioning/singbox_config.h"

#include "provisioning/singbox_config_sections.h"

namespace duvuzero {

using singbox::Shape;

namespace singbox {

QString documentText(Json dns, Json inbounds, Json outbounds, Json route)
{
    Json document = Json::object();
    document["log"] = Json{{"level", "warn"}, {"timestamp", true}};
    document["dns"] = std::move(dns);
    document["inbounds"] = std::move(inbounds);
    document["outbounds"] = std::move(outbounds);
    document["route"] = std::move(route);
    document["experimental"] = Json{{"cache_file", Json{{"enabled", true}, {"store_rdrc", true}}}};
    // Text that is not valid UTF-8 is replaced rather than failing the build.
    return toQString(document.dump(2, ' ', false, Json::error_handler_t::replace));
}

} // namespace singbox

QString SingboxConfig::getVlessConfig(bool adBlock, const QString &publicKey,
                                      const std::optional<ResidentialIp> &residential, const QString &serverAddress,
                                      qint64 port, const QString &shortId, const QString &serverName,
                                      const QString &uuid)
{
    const std::string tag = singbox::tunnelTag(residential, "vless-outbound");
    Json tunnel = singbox::vlessOutbound(tag, serverAddress, port, uuid, serverName, publicKey, shortId);
    return singbox::documentText(singbox::dnsSection(adBlock, true, true, true, tag),
                                 singbox::inboundsSection(Shape::streamProxy),
                                 singbox::outboundsSection(residential, std::move(tunnel)),
                                 singbox::routeSection(Shape::streamProxy));
}

QString SingboxConfig::getVmessConfig(bool adBlock, const QString &wsPath,
                                      const std::optional<ResidentialIp> &residential, const QString &serverAddress,
                                      qint64 port, const QString &uuid)
{
    const std::string tag = singbox::tunnelTag(residential, "vmess-outbound");
    Json tunnel = singbox::vmessOutbound(tag, serverAddress, port, uuid, wsPath);
    return singbox::documentText(singbox::dnsSection(adBlock, true, true, true, tag),
                                 singbox::inboundsSection(Shape::streamProxy),
                                 singbox::outboundsSection(residential, std::move(tunnel)),
                                 singbox::routeSection(Shape::streamProxy));
}

QString SingboxConfig::getWireguardConfig(const QString &interfaceAddress, bool adBlock, const QString &peerHost,
                                          qint64 peerPort, const QString &peerPublicKey, const QString &privateKey,
                                          const QString &presharedKey)
{
    Json tunnel =
        singbox::wireguardOutbound(peerHost, peerPort, interfaceAddress, privateKey, peerPublicKey, presharedKey);
    return singbox::documentText(singbox::dnsSection(adBlock, false, false, false),
                                 singbox::inboundsSection(Shape::wireguard),
                                 singbox::outboundsSection(std::nullopt, std::move(tunnel)),
                                 singbox::routeSection(Shape::wireguard));
}

QString SingboxConfig::_buildDns(bool adBlock, bool geositeRule, bool useLocalDns, bool blockIpv6)
{
    const Json dns = singbox::dnsSection(adBlock, geositeRule, useLocalDns, blockIpv6);
    return QStringLiteral("\"dns\": ")
        + toQString(dns.dump(2, ' ', false, Json::error_handler_t::replace));
}

} // namespace duvuzero
