#pragma once
// What a sing-box configuration means, read from either dialect (the 1.11
// form the builder writes, or the rule-action form of 1.13 and later): where
// a connection goes, which DNS server answers a name and by which path, which
// inbounds sniff, the WireGuard peer. The dialect tests compare these answers
// for a document and its translation, so a translation that changes the
// meaning fails even where the text looks right.
//
// A small model of sing-box's own reading, covering the items our documents
// use; an item it does not know fails the test (QFAIL through `unknown`),
// so it cannot silently match.
#include "core/json.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

namespace duvuzero::testing::meaning {

// A connection as the router sees it after sniffing (when the inbound sniffs).
struct Connection {
    std::string inbound = "tun-in";
    int ipVersion = 4;
    std::string protocol;  // the sniffed protocol ("dns", "tls"), if any
    std::string domain;    // the sniffed name, if any
    bool privateAddress = false;
    bool inGeoipCn = false;   // the destination address is in geoip-cn
    bool inGeositeCn = false; // the name is in geosite-cn
};

// A DNS question: from an application, or from a dialer (an outbound looking
// up its own server's name).
struct Query {
    std::string domain;
    bool inGeositeCn = false;
    std::string dialer; // the outbound's tag when a dialer asks
};

inline const Json &member(const Json &object, const char *key)
{
    static const Json none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

inline std::string text(const Json &value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

inline std::vector<std::string> strings(const Json &value)
{
    std::vector<std::string> values;
    if (value.is_string())
        values.push_back(value.get<std::string>());
    for (const Json &element : value.is_array() ? value : Json::array())
        values.push_back(text(element));
    return values;
}

inline bool contains(const std::vector<std::string> &values, const std::string &value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// An outbound or endpoint by tag.
inline Json dialer(const Json &document, const std::string &tag)
{
    for (const char *list : {"outbounds", "endpoints"}) {
        for (const Json &entry : member(document, list).is_array() ? member(document, list) : Json::array()) {
            if (text(member(entry, "tag")) == tag)
                return entry;
        }
    }
    return Json();
}

inline bool suffixMatches(const std::string &domain, const std::string &suffix)
{
    return domain == suffix
        || (domain.size() > suffix.size() && domain.compare(domain.size() - suffix.size(), suffix.size(), suffix) == 0
            && domain[domain.size() - suffix.size() - 1] == '.');
}

// Matches a route rule's items against the connection; `sniffed` says
// whether protocol and name are known. Fills `unknown` with an item the
// model does not cover.
inline bool routeRuleMatches(const Json &rule, const Connection &c, bool sniffed, std::string &unknown)
{
    for (const auto &[key, value] : rule.items()) {
        if (key == "action" || key == "outbound" || key == "strategy" || key == "timeout"
            || key == "udp_disable_domain_unmapping")
            continue;
        bool matched = false;
        if (key == "inbound")
            matched = contains(strings(value), c.inbound);
        else if (key == "protocol")
            matched = sniffed && contains(strings(value), c.protocol);
        else if (key == "ip_version")
            matched = value == c.ipVersion;
        else if (key == "ip_is_private")
            matched = value == c.privateAddress;
        else if (key == "domain_suffix") {
            for (const std::string &suffix : strings(value))
                matched = matched || (sniffed && suffixMatches(c.domain, suffix));
        } else if (key == "rule_set") {
            for (const std::string &set : strings(value)) {
                if (set == "geoip-cn")
                    matched = matched || c.inGeoipCn;
                else if (set == "geosite-cn")
                    matched = matched || (sniffed && c.inGeositeCn);
                else
                    unknown = "rule_set " + set;
            }
        } else {
            unknown = key;
        }
        if (!matched)
            return false;
    }
    return true;
}

// Whether `inbound` sniffs: its legacy field, or a sniff rule for it ahead
// of every rule that ends the routing.
inline bool sniffs(const Json &document, const std::string &inbound)
{
    for (const Json &entry : member(document, "inbounds")) {
        if (text(member(entry, "tag")) == inbound && member(entry, "sniff") == true)
            return true;
    }
    for (const Json &rule : member(member(document, "route"), "rules")) {
        const std::string action = text(member(rule, "action"));
        if (action == "sniff" && contains(strings(member(rule, "inbound")), inbound))
            return true;
        if (action != "resolve" && action != "route-options")
            return false;
    }
    return false;
}

// The strategy names are resolved with before routing, for `inbound`.
inline std::string resolveStrategy(const Json &document, const std::string &inbound)
{
    for (const Json &entry : member(document, "inbounds")) {
        if (text(member(entry, "tag")) == inbound && member(entry, "domain_strategy").is_string())
            return text(member(entry, "domain_strategy"));
    }
    for (const Json &rule : member(member(document, "route"), "rules")) {
        if (text(member(rule, "action")) == "resolve" && contains(strings(member(rule, "inbound")), inbound))
            return text(member(rule, "strategy"));
    }
    return std::string();
}

// Where the connection goes: "hijack-dns", "reject" or "route:TAG".
inline std::string verdict(const Json &document, const Connection &c, std::string &unknown)
{
    const bool sniffed = sniffs(document, c.inbound);
    for (const Json &rule : member(member(document, "route"), "rules")) {
        const std::string action = text(member(rule, "action"));
        if (action == "sniff" || action == "resolve" || action == "route-options")
            continue; // accounted for by sniffs() and resolveStrategy()
        if (!routeRuleMatches(rule, c, sniffed, unknown))
            continue;
        if (action == "hijack-dns" || action == "reject")
            return action;
        if (!action.empty() && action != "route") {
            unknown = "action " + action;
            return std::string();
        }
        const std::string tag = text(member(rule, "outbound"));
        const std::string type = text(member(dialer(document, tag), "type"));
        if (type == "dns")
            return "hijack-dns";
        if (type == "block")
            return "reject";
        return "route:" + tag;
    }
    return "route:" + text(member(member(document, "route"), "final"));
}

// The outbound types a connection through `tag` passes, a selector followed
// to its default; a plain direct outbound counts as dialing directly.
inline QStringList egress(const Json &document, std::string tag)
{
    QStringList chain;
    while (!tag.empty() && chain.size() < 8) {
        const Json entry = dialer(document, tag);
        if (entry.is_null())
            return chain << QStringLiteral("missing ") + toQString(tag);
        const std::string type = text(member(entry, "type"));
        chain << toQString(type);
        tag = type == "selector" ? strings(member(entry, "outbounds")).front() : text(member(entry, "detour"));
    }
    return chain;
}

// A DNS server as "KIND://HOST:PORT/PATH via CHAIN", whichever form it is in.
inline QString describeServer(const Json &document, const std::string &tag, std::string &unknown)
{
    for (const Json &server : member(member(document, "dns"), "servers")) {
        if (text(member(server, "tag")) != tag)
            continue;
        QString where;
        const std::string detour = text(member(server, "detour"));
        if (member(server, "type").is_string()) {
            const std::string type = text(member(server, "type"));
            if (type == "local")
                where = QStringLiteral("local");
            else if (type == "udp" || type == "https")
                where = QStringLiteral("%1://%2:%3%4")
                            .arg(toQString(type), toQString(text(member(server, "server"))))
                            .arg(member(server, "server_port").is_number() ? member(server, "server_port").get<int>()
                                                                          : (type == "udp" ? 53 : 443))
                            .arg(type == "https" ? toQString(member(server, "path").is_string()
                                                                 ? text(member(server, "path"))
                                                                 : std::string("/dns-query"))
                                                 : QString());
            else
                unknown = "dns server type " + type;
        } else {
            const QString address = toQString(text(member(server, "address")));
            if (address == QLatin1String("local"))
                where = QStringLiteral("local");
            else if (address.startsWith(QLatin1String("https://")))
                where = QStringLiteral("https://%1:443/%2")
                            .arg(address.mid(8).section(u'/', 0, 0), address.mid(8).section(u'/', 1));
            else if (!address.contains(QLatin1String("://")))
                where = QStringLiteral("udp://%1:53").arg(address);
            else
                unknown = "dns server address " + address.toStdString();
        }
        // Without a detour a typed server dials directly.
        const QStringList chain = detour.empty() ? QStringList({"direct"}) : egress(document, detour);
        return where + QStringLiteral(" via ") + chain.join(QLatin1Char('>'));
    }
    return QStringLiteral("no server ") + toQString(tag);
}

// The DNS server that answers `q`.
inline std::string dnsServerFor(const Json &document, const Query &q, std::string &unknown)
{
    const Json &dns = member(document, "dns");
    if (!q.dialer.empty()) {
        const Json asker = dialer(document, q.dialer);
        if (!member(asker, "domain_resolver").is_null())
            return text(member(asker, "domain_resolver"));
        if (member(member(document, "route"), "default_domain_resolver").is_string())
            return text(member(member(document, "route"), "default_domain_resolver"));
    }
    for (const Json &rule : member(dns, "rules")) {
        bool matched = true;
        for (const auto &[key, value] : rule.items()) {
            if (key == "server" || key == "action")
                continue;
            if (key == "domain_suffix") {
                bool any = false;
                for (const std::string &suffix : strings(value))
                    any = any || suffixMatches(q.domain, suffix);
                matched = matched && any;
            } else if (key == "rule_set" && strings(value) == std::vector<std::string>{"geosite-cn"}) {
                matched = matched && q.inGeositeCn;
            } else if (key == "outbound") {
                matched = matched && !q.dialer.empty()
                    && (contains(strings(value), "any") || contains(strings(value), q.dialer));
            } else {
                unknown = "dns rule " + key;
                matched = false;
            }
        }
        if (matched)
            return text(member(rule, "server"));
    }
    return text(member(dns, "final"));
}

// The WireGuard peer, from the legacy outbound or the endpoint, normalised.
inline Json wireguardPeer(const Json &document)
{
    for (const Json &entry : member(document, "outbounds")) {
        if (text(member(entry, "type")) != "wireguard")
            continue;
        return Json{{"tag", member(entry, "tag")},
                    {"server", member(entry, "server")},
                    {"port", member(entry, "server_port")},
                    {"addresses", member(entry, "local_address")},
                    {"private_key", member(entry, "private_key")},
                    {"public_key", member(entry, "peer_public_key")},
                    {"pre_shared_key", member(entry, "pre_shared_key")},
                    {"reserved", member(entry, "reserved")},
                    {"allowed_ips", Json::array({"0.0.0.0/0", "::/0"})},
                    {"mtu", member(entry, "mtu")},
                    {"workers", member(entry, "workers")}};
    }
    for (const Json &entry : member(document, "endpoints")) {
        if (text(member(entry, "type")) != "wireguard" || member(entry, "peers").size() != 1)
            continue;
        const Json &peer = member(entry, "peers")[0];
        return Json{{"tag", member(entry, "tag")},
                    {"server", member(peer, "address")},
                    {"port", member(peer, "port")},
                    {"addresses", member(entry, "address")},
                    {"private_key", member(entry, "private_key")},
                    {"public_key", member(peer, "public_key")},
                    {"pre_shared_key", member(peer, "pre_shared_key")},
                    {"reserved", member(peer, "reserved")},
                    {"allowed_ips", member(peer, "allowed_ips")},
                    {"mtu", member(entry, "mtu")},
                    {"workers", member(entry, "workers")}};
    }
    return Json();
}

// The forms a release refuses (removed in 1.13, or deprecated in 1.14 and
// so refused from 1.15), by path.
inline QStringList removedForms(const Json &document, bool from114)
{
    QStringList found;
    const Json &outbounds = member(document, "outbounds");
    for (size_t i = 0; i < outbounds.size(); ++i) {
        const std::string type = text(member(outbounds[i], "type"));
        if (type == "dns" || type == "block" || type == "wireguard")
            found << QStringLiteral("outbounds[%1] (%2)").arg(i).arg(toQString(type));
    }
    const Json &inbounds = member(document, "inbounds");
    for (size_t i = 0; i < inbounds.size(); ++i) {
        for (const char *field : {"sniff", "sniff_override_destination", "sniff_timeout", "domain_strategy",
                                  "inet4_address", "inet6_address"}) {
            if (inbounds[i].contains(field))
                found << QStringLiteral("inbounds[%1].%2").arg(i).arg(QLatin1String(field));
        }
    }
    const Json &servers = member(member(document, "dns"), "servers");
    for (size_t i = 0; i < servers.size(); ++i) {
        if (servers[i].contains("address"))
            found << QStringLiteral("dns.servers[%1].address").arg(i);
    }
    const Json &dnsRules = member(member(document, "dns"), "rules");
    for (size_t i = 0; i < dnsRules.size(); ++i) {
        if (dnsRules[i].contains("outbound"))
            found << QStringLiteral("dns.rules[%1].outbound").arg(i);
    }
    if (!from114)
        return found;
    if (member(document, "dns").contains("independent_cache"))
        found << QStringLiteral("dns.independent_cache");
    if (member(member(document, "experimental"), "cache_file").contains("store_rdrc"))
        found << QStringLiteral("experimental.cache_file.store_rdrc");
    const Json &ruleSets = member(member(document, "route"), "rule_set");
    for (size_t i = 0; i < ruleSets.size(); ++i) {
        if (!ruleSets[i].contains("http_client"))
            found << QStringLiteral("route.rule_set[%1] without http_client").arg(i);
    }
    return found;
}

} // namespace duvuzero::testing::meaning
