// The dialect step for WireGuard: sing-box's migration guide turns the
// WireGuard outbound (removed in 1.13) into a WireGuard endpoint with the
// same tag, so the rules and detours that named it still do.
#include "provisioning/singbox_dialect_steps.h"

namespace duvuzero::singbox::dialect {

namespace {

// Dial fields the outbound and the endpoint both take, carried as they are.
constexpr const char *dialFields[] = {"detour",         "bind_interface", "inet4_bind_address", "inet6_bind_address",
                                      "routing_mark",   "reuse_addr",     "connect_timeout",    "tcp_fast_open",
                                      "tcp_multi_path", "udp_fragment",   "fallback_delay",     "domain_resolver"};

const std::string unmapped = "has no form in the WireGuard endpoint";

// The legacy outbound's single peer allowed every address of both families:
// all traffic routed to it entered the tunnel.
Json everyAddress()
{
    return Json::array({"0.0.0.0/0", "::/0"});
}

bool isDialField(const std::string &key)
{
    for (const char *field : dialFields) {
        if (key == field)
            return true;
    }
    return false;
}

// One peer of the legacy `peers` list: server/server_port become address/port.
Json listedPeer(const Json &peer, const std::string &path)
{
    if (!peer.is_object())
        throw Untranslatable(path, "expected an object");
    refuseMembersOutside(peer, {"server", "server_port", "public_key", "pre_shared_key", "allowed_ips", "reserved"},
                         path, unmapped);
    Json mapped = Json::object();
    if (peer.contains("server"))
        mapped["address"] = peer["server"];
    if (peer.contains("server_port"))
        mapped["port"] = peer["server_port"];
    for (const char *field : {"public_key", "pre_shared_key", "allowed_ips", "reserved"}) {
        if (peer.contains(field))
            mapped[field] = peer[field];
    }
    return mapped;
}

// The peer the outbound describes with its own server and peer fields.
Json singlePeer(const Json &outbound)
{
    Json peer = Json::object();
    if (outbound.contains("server"))
        peer["address"] = outbound["server"];
    if (outbound.contains("server_port"))
        peer["port"] = outbound["server_port"];
    if (outbound.contains("peer_public_key"))
        peer["public_key"] = outbound["peer_public_key"];
    if (outbound.contains("pre_shared_key"))
        peer["pre_shared_key"] = outbound["pre_shared_key"];
    peer["allowed_ips"] = everyAddress();
    if (outbound.contains("reserved"))
        peer["reserved"] = outbound["reserved"];
    return peer;
}

Json endpointFrom(const Json &outbound, const std::string &path)
{
    refuseMembersOutside(outbound,
                         {"type", "tag", "server", "server_port", "system_interface", "interface_name",
                          "local_address", "private_key", "peer_public_key", "pre_shared_key", "reserved", "peers",
                          "mtu", "workers", "detour", "bind_interface", "inet4_bind_address", "inet6_bind_address",
                          "routing_mark", "reuse_addr", "connect_timeout", "tcp_fast_open", "tcp_multi_path",
                          "udp_fragment", "fallback_delay", "domain_resolver"},
                         path, unmapped);
    Json endpoint = Json::object();
    endpoint["type"] = "wireguard";
    if (outbound.contains("tag"))
        endpoint["tag"] = outbound["tag"];
    if (outbound.contains("system_interface"))
        endpoint["system"] = outbound["system_interface"];
    if (outbound.contains("interface_name"))
        endpoint["name"] = outbound["interface_name"];
    if (outbound.contains("mtu"))
        endpoint["mtu"] = outbound["mtu"];
    if (outbound.contains("local_address")) {
        Json addresses = Json::array();
        for (const std::string &prefix : listable(outbound["local_address"], memberPath(path, "local_address")))
            addresses.push_back(prefix);
        endpoint["address"] = std::move(addresses);
    }
    if (outbound.contains("private_key"))
        endpoint["private_key"] = outbound["private_key"];

    Json peers = Json::array();
    if (outbound.contains("peers")) {
        // The list replaces the outbound's own peer fields; both at once is ambiguous.
        for (const char *field : {"server", "server_port", "peer_public_key", "pre_shared_key", "reserved"}) {
            if (outbound.contains(field))
                throw Untranslatable(memberPath(path, field), "given beside `peers`");
        }
        const Json &listed = outbound["peers"];
        if (!listed.is_array())
            throw Untranslatable(memberPath(path, "peers"), "expected a list");
        for (size_t i = 0; i < listed.size(); ++i)
            peers.push_back(listedPeer(listed[i], elementPath(memberPath(path, "peers"), i)));
    } else {
        peers.push_back(singlePeer(outbound));
    }
    endpoint["peers"] = std::move(peers);
    if (outbound.contains("workers"))
        endpoint["workers"] = outbound["workers"];
    for (const auto &member : outbound.items()) {
        if (isDialField(member.key()))
            endpoint[member.key()] = member.value();
    }
    return endpoint;
}

} // namespace

void moveWireguardOutboundsToEndpoints(Json &document)
{
    if (!document.contains("outbounds") || !document["outbounds"].is_array())
        return;
    Json kept = Json::array();
    Json moved = Json::array();
    const Json &outbounds = document["outbounds"];
    for (size_t i = 0; i < outbounds.size(); ++i) {
        const Json &outbound = outbounds[i];
        if (outbound.is_object() && outbound.value("type", std::string()) == "wireguard")
            moved.push_back(endpointFrom(outbound, elementPath("outbounds", i)));
        else
            kept.push_back(outbound);
    }
    if (moved.empty())
        return;
    // Without route.final the first outbound takes what no rule claims, and
    // an endpoint is not an outbound of that list.
    const bool finalSet = document.contains("route") && document["route"].contains("final");
    if (!finalSet && outbounds[0].is_object() && outbounds[0].value("type", std::string()) == "wireguard")
        throw Untranslatable("outbounds[0]", "the default outbound cannot become an endpoint");
    if (document.contains("endpoints")) {
        if (!document["endpoints"].is_array())
            throw Untranslatable("endpoints", "expected a list");
        for (Json &endpoint : moved)
            document["endpoints"].push_back(std::move(endpoint));
        document["outbounds"] = std::move(kept);
        return;
    }
    document["outbounds"] = std::move(kept);
    document = insertedAfter(document, "outbounds", "endpoints", std::move(moved));
}

} // namespace duvuzero::singbox::dialect
