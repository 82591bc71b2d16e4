#include "provisioning/singbox_config_sections.h"

namespace duvuzero::singbox {

namespace {

constexpr const char *loopback = "127.0.0.1";
constexpr int mixedPort = 2080;

// Captures the machine's traffic and announces the mixed inbound as the
// system HTTP proxy. VLESS and VMess resolve to IPv4 only; WireGuard keeps
// IPv6 possible but gives the adapter an IPv4 address alone.
Json tunInbound(Shape shape)
{
    const bool stream = shape == Shape::streamProxy;
    Json tun = Json::object();
    tun["type"] = "tun";
    tun["tag"] = "tun-in";
    tun["address"] = stream ? Json::array({"172.19.0.1/30", "fdfe:dcba:9876::1/126"}) : Json::array({"172.19.0.1/30"});
    tun["auto_route"] = true;
    if (stream)
        tun["endpoint_independent_nat"] = true;
    tun["interface_name"] = "DUVUZERO";
    tun["mtu"] = 1500;
    tun["platform"] = Json{
        {"http_proxy", Json{{"enabled", true}, {"server", loopback}, {"server_port", mixedPort}}},
    };
    tun["sniff"] = true;
    tun["sniff_override_destination"] = stream;
    tun["stack"] = stream ? "gvisor" : "system";
    tun["strict_route"] = true;
    tun["domain_strategy"] = stream ? "ipv4_only" : "prefer_ipv4";
    return tun;
}

Json mixedInbound(Shape shape)
{
    return Json{
        {"type", "mixed"},
        {"tag", "mixed-in"},
        {"listen", loopback},
        {"listen_port", mixedPort},
        {"sniff", true},
        {"sniff_override_destination", shape == Shape::streamProxy},
        {"users", Json::array()},
    };
}

} // namespace

Json inboundsSection(Shape shape)
{
    return Json::array({tunInbound(shape), mixedInbound(shape)});
}

} // namespace duvuzero::singbox
