// The dialect steps for DNS, after sing-box's migration guide: legacy servers
// (an `address` text) become typed ones, and the DNS rule item `outbound`
// becomes the domain resolver of the dialers it matched.
#include "provisioning/singbox_dialect_steps.h"

#include <algorithm>

namespace duvuzero::singbox::dialect {

namespace {

const std::string unmappedServer = "has no typed DNS server form here";

struct ServerAddress {
    std::string type;
    std::string host;
    std::string port; // empty: the type's default
    std::string path; // empty: the type's default
};

// "host", "host:53", "[2001:db8::1]:53", "2001:db8::1" and, for https and
// h3, a path after the host. Throws for anything else.
ServerAddress parseAddress(const std::string &text, const std::string &path)
{
    // "fakeip" is a kind of server, not a host: a FakeIP server moves its
    // ranges out of dns.fakeip, which we do not write.
    if (text == "fakeip")
        throw Untranslatable(path, unmappedServer);
    std::string rest = text;
    ServerAddress address;
    const size_t scheme = rest.find("://");
    if (scheme == std::string::npos) {
        address.type = "udp";
    } else {
        address.type = rest.substr(0, scheme);
        rest = rest.substr(scheme + 3);
    }
    static const std::set<std::string> types{"udp", "tcp", "tls", "https", "quic", "h3"};
    if (!types.count(address.type))
        throw Untranslatable(path, unmappedServer);
    const bool takesPath = address.type == "https" || address.type == "h3";
    if (const size_t slash = rest.find('/'); slash != std::string::npos) {
        if (!takesPath)
            throw Untranslatable(path, unmappedServer);
        // The default path is left to the typed server.
        if (rest.substr(slash) != "/dns-query")
            address.path = rest.substr(slash);
        rest = rest.substr(0, slash);
    }
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            throw Untranslatable(path, unmappedServer);
        address.host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                throw Untranslatable(path, unmappedServer);
            address.port = rest.substr(1);
        }
    } else if (std::count(rest.begin(), rest.end(), ':') == 1) {
        const size_t colon = rest.find(':');
        address.host = rest.substr(0, colon);
        address.port = rest.substr(colon + 1);
    } else {
        address.host = rest; // a name, an IPv4 address, or an IPv6 one without brackets
    }
    if (address.host.empty())
        throw Untranslatable(path, unmappedServer);
    if (!address.port.empty()) {
        if (address.port.size() > 5 || address.port.find_first_not_of("0123456789") != std::string::npos
            || std::stoi(address.port) < 1 || std::stoi(address.port) > 65535)
            throw Untranslatable(path, unmappedServer);
    }
    return address;
}

Json typedServer(const Json &document, const Json &server, const std::string &path)
{
    refuseMembersOutside(server, {"tag", "address", "address_resolver", "address_strategy", "detour"}, path,
                         unmappedServer);
    const std::string addressPath = memberPath(path, "address");
    if (!server.contains("address") || !server["address"].is_string())
        throw Untranslatable(addressPath, "expected the server's address");
    const std::string text = server["address"].get<std::string>();

    Json typed = Json::object();
    if (text == "local") {
        typed["type"] = "local";
        if (server.contains("tag"))
            typed["tag"] = server["tag"];
    } else {
        // dhcp://, rcode://, fakeip and the like are not written by us.
        const ServerAddress address = parseAddress(text, addressPath);
        typed["type"] = address.type;
        if (server.contains("tag"))
            typed["tag"] = server["tag"];
        typed["server"] = address.host;
        if (!address.port.empty())
            typed["server_port"] = std::stoi(address.port);
        if (!address.path.empty())
            typed["path"] = address.path;
    }
    // A typed server dials directly unless it has a detour, as the legacy
    // one did with a detour to a plain direct outbound; from 1.12 such a
    // detour is refused as pointless.
    if (server.contains("detour")) {
        const Json &detour = server["detour"];
        if (!detour.is_string())
            throw Untranslatable(memberPath(path, "detour"), "expected an outbound tag");
        if (!isEmptyDirect(document, detour.get<std::string>()))
            typed["detour"] = detour;
    }
    if (server.contains("address_resolver")) {
        if (server.contains("address_strategy"))
            typed["domain_resolver"] =
                Json{{"server", server["address_resolver"]}, {"strategy", server["address_strategy"]}};
        else
            typed["domain_resolver"] = server["address_resolver"];
    } else if (server.contains("address_strategy")) {
        throw Untranslatable(memberPath(path, "address_strategy"), "given without `address_resolver`");
    }
    return typed;
}

// The outbound or endpoint named `tag`.
Json *dialerTagged(Json &document, const std::string &tag)
{
    for (const char *list : {"outbounds", "endpoints"}) {
        if (!document.contains(list) || !document[list].is_array())
            continue;
        for (Json &entry : document[list]) {
            if (entry.is_object() && entry.value("tag", std::string()) == tag)
                return &entry;
        }
    }
    return nullptr;
}

void setResolver(Json &dialer, const Json &resolver, const std::string &path)
{
    if (dialer.contains("domain_resolver") && dialer["domain_resolver"] != resolver)
        throw Untranslatable(path, "the outbound has another domain resolver already");
    dialer["domain_resolver"] = resolver;
}

} // namespace

void writeTypedDnsServers(Json &document)
{
    if (!document.contains("dns") || !document["dns"].contains("servers"))
        return;
    Json &servers = document["dns"]["servers"];
    if (!servers.is_array())
        throw Untranslatable("dns.servers", "expected a list");
    Json typed = Json::array();
    for (size_t i = 0; i < servers.size(); ++i) {
        const std::string path = elementPath("dns.servers", i);
        if (!servers[i].is_object())
            throw Untranslatable(path, "expected an object");
        typed.push_back(servers[i].contains("type") ? servers[i] : typedServer(document, servers[i], path));
    }
    servers = std::move(typed);
}

// The guide: a rule `{"outbound": "any", "server": S}` becomes
// route.default_domain_resolver S, one naming outbounds becomes their
// `domain_resolver`. Those answer every name a dialer looks up, ahead of the
// rules; the legacy rule answered only the names no earlier rule took. The
// meaning holds when every earlier rule sends its names to the same server
// (ours: the panel's domains and the geosite list, all to the local one),
// and the translation refuses otherwise.
void moveOutboundDnsRules(Json &document)
{
    if (!document.contains("dns") || !document["dns"].contains("rules"))
        return;
    Json &rules = document["dns"]["rules"];
    if (!rules.is_array())
        throw Untranslatable("dns.rules", "expected a list");
    Json kept = Json::array();
    for (size_t i = 0; i < rules.size(); ++i) {
        const Json &rule = rules[i];
        if (!rule.is_object() || !rule.contains("outbound")) {
            kept.push_back(rule);
            continue;
        }
        const std::string path = elementPath("dns.rules", i);
        const std::string outboundPath = memberPath(path, "outbound");
        refuseMembersOutside(rule, {"outbound", "server", "action"}, path,
                             "an `outbound` DNS rule with other items has no domain resolver form");
        if (rule.contains("action") && rule["action"] != "route")
            throw Untranslatable(memberPath(path, "action"), "only a rule naming a server has a resolver form");
        if (!rule.contains("server") || !rule["server"].is_string())
            throw Untranslatable(memberPath(path, "server"), "expected a DNS server tag");
        const Json &server = rule["server"];
        for (size_t j = 0; j < i; ++j) {
            if (!rules[j].is_object() || rules[j].value("server", Json()) != server)
                throw Untranslatable(outboundPath, "an earlier DNS rule sends names to another server");
        }
        for (const std::string &tag : listable(rule["outbound"], outboundPath)) {
            if (tag == "any") {
                Json &route = document["route"];
                if (route.is_null())
                    route = Json::object();
                if (!route.is_object())
                    throw Untranslatable("route", "expected an object");
                if (route.contains("default_domain_resolver") && route["default_domain_resolver"] != server)
                    throw Untranslatable("route.default_domain_resolver", "names another server already");
                route["default_domain_resolver"] = server;
                continue;
            }
            Json *dialer = dialerTagged(document, tag);
            if (!dialer)
                throw Untranslatable(outboundPath, "names no outbound: " + tag);
            setResolver(*dialer, server, outboundPath);
        }
    }
    rules = std::move(kept);
}

} // namespace duvuzero::singbox::dialect
