// The dialect steps for inbounds and route rules: the tun address fields,
// the variables 1.12 wants, the special outbounds and the legacy inbound
// fields of sing-box's migration guide.
#include "provisioning/singbox_dialect_steps.h"

#include <map>
#include <utility>

namespace duvuzero::singbox::dialect {

namespace {

// The listen fields 1.11 deprecated and 1.13 removed.
constexpr const char *legacyInboundFields[] = {"sniff", "sniff_override_destination", "sniff_timeout",
                                               "domain_strategy", "udp_disable_domain_unmapping"};

// Fields of the `route` action other than `outbound`: `hijack-dns` and
// `reject` take none of them.
constexpr const char *routeOptionFields[] = {"override_address",
                                             "override_port",
                                             "network_strategy",
                                             "network_type",
                                             "fallback_network_type",
                                             "fallback_delay",
                                             "udp_disable_domain_unmapping",
                                             "udp_connect",
                                             "udp_timeout",
                                             "tls_fragment",
                                             "tls_fragment_fallback_delay",
                                             "tls_record_fragment"};

bool hasLegacyInboundField(const Json &inbound)
{
    for (const char *field : legacyInboundFields) {
        if (inbound.contains(field))
            return true;
    }
    return false;
}

bool hasOutboundOfType(const Json &document, const char *type)
{
    if (!document.contains("outbounds") || !document["outbounds"].is_array())
        return false;
    for (const Json &outbound : document["outbounds"]) {
        if (outbound.is_object() && outbound.value("type", std::string()) == type)
            return true;
    }
    return false;
}

// The route's rules, made when missing.
Json &routeRules(Json &document)
{
    Json &route = document["route"];
    if (route.is_null())
        route = Json::object();
    if (!route.is_object())
        throw Untranslatable("route", "expected an object");
    Json &rules = route["rules"];
    if (rules.is_null())
        rules = Json::array();
    if (!rules.is_array())
        throw Untranslatable("route.rules", "expected a list");
    return rules;
}

// Tags in the order their first inbound came, grouped by one setting.
class InboundGroups {
public:
    void add(const std::string &setting, const std::string &tag)
    {
        auto found = m_index.find(setting);
        if (found == m_index.end()) {
            found = m_index.emplace(setting, m_groups.size()).first;
            m_groups.emplace_back(setting, Json::array());
        }
        m_groups[found->second].second.push_back(tag);
    }
    const std::vector<std::pair<std::string, Json>> &groups() const { return m_groups; }

private:
    std::map<std::string, size_t> m_index;
    std::vector<std::pair<std::string, Json>> m_groups;
};

// An inbound's `tun` address fields, e.g. inet4_address + inet6_address into address.
void mergeAddressFamily(Json &tun, const char *merged, const char *inet4, const char *inet6, const std::string &path)
{
    if (!tun.contains(inet4) && !tun.contains(inet6))
        return;
    Json all = Json::array();
    for (const char *field : {merged, inet4, inet6}) {
        if (!tun.contains(field))
            continue;
        for (const std::string &prefix : listable(tun[field], memberPath(path, field)))
            all.push_back(prefix);
    }
    // The merged field takes the place of the first field it replaces.
    const char *first = tun.contains(merged) ? merged : (tun.contains(inet4) ? inet4 : inet6);
    tun = replacedMember(tun, first, merged, std::move(all));
    tun.erase(inet4);
    tun.erase(inet6);
}

} // namespace

void mergeTunAddressFields(Json &document)
{
    if (!document.contains("inbounds") || !document["inbounds"].is_array())
        return;
    Json &inbounds = document["inbounds"];
    for (size_t i = 0; i < inbounds.size(); ++i) {
        Json &inbound = inbounds[i];
        if (!inbound.is_object() || inbound.value("type", std::string()) != "tun")
            continue;
        const std::string path = elementPath("inbounds", i);
        mergeAddressFamily(inbound, "address", "inet4_address", "inet6_address", path);
        mergeAddressFamily(inbound, "route_address", "inet4_route_address", "inet6_route_address", path);
        mergeAddressFamily(inbound, "route_exclude_address", "inet4_route_exclude_address",
                           "inet6_route_exclude_address", path);
    }
}

// 1.12 is the last release before these forms go: it stops on each it
// reports unless its variable is set. sing-box reports the special outbounds
// for the `dns` outbound alone (1.11.10 took `block` off), and never reports
// the legacy inbound fields: its check for them sits in the outbound
// decoder, where no options carry them, so they need no variable. The
// legacy DNS forms, due to go in 1.14, only warn.
QStringList deprecatedFeatureVariables(const Json &document)
{
    QStringList variables;
    if (hasOutboundOfType(document, "dns"))
        variables << QStringLiteral("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS");
    if (hasOutboundOfType(document, "wireguard"))
        variables << QStringLiteral("ENABLE_DEPRECATED_WIREGUARD_OUTBOUND");
    return variables;
}

// The guide: a rule to a `dns` outbound becomes the action `hijack-dns`, one
// to a `block` outbound the action `reject` (its default method answers TCP
// with a reset and UDP with "port unreachable", as the block outbound
// refused them), and the outbounds go. Any other use of those tags (the
// final outbound, a detour, a group member) has no action to become.
void replaceSpecialOutbounds(Json &document)
{
    if (!document.contains("outbounds") || !document["outbounds"].is_array())
        return;
    std::map<std::string, std::string> actions; // tag -> action
    Json kept = Json::array();
    const Json &outbounds = document["outbounds"];
    for (size_t i = 0; i < outbounds.size(); ++i) {
        const Json &outbound = outbounds[i];
        const std::string type = outbound.is_object() ? outbound.value("type", std::string()) : std::string();
        if (type != "dns" && type != "block") {
            kept.push_back(outbound);
            continue;
        }
        const std::string path = elementPath("outbounds", i);
        refuseMembersOutside(outbound, {"type", "tag"}, path, "a special outbound with options has no rule action");
        if (!outbound.contains("tag") || !outbound["tag"].is_string())
            throw Untranslatable(memberPath(path, "tag"), "a special outbound without a tag has no rule action");
        // Without route.final the first outbound takes what no rule claims.
        const bool finalSet = document.contains("route") && document["route"].contains("final");
        if (i == 0 && !finalSet)
            throw Untranslatable(path, "the default outbound cannot become a rule action");
        actions[outbound["tag"].get<std::string>()] = type == "dns" ? "hijack-dns" : "reject";
    }
    if (actions.empty())
        return;

    if (document.contains("route")) {
        Json &rules = routeRules(document);
        for (size_t i = 0; i < rules.size(); ++i) {
            Json &rule = rules[i];
            if (!rule.is_object() || !rule.contains("outbound") || !rule["outbound"].is_string())
                continue;
            const auto action = actions.find(rule["outbound"].get<std::string>());
            if (action == actions.end())
                continue;
            const std::string path = elementPath("route.rules", i);
            if (rule.contains("action") && rule["action"] != "route")
                throw Untranslatable(memberPath(path, "action"), "a rule with an action cannot route to an outbound");
            for (const char *field : routeOptionFields) {
                if (rule.contains(field))
                    throw Untranslatable(memberPath(path, field), action->second + " takes no route options");
            }
            rule.erase("action");
            rule = replacedMember(rule, "outbound", "action", action->second);
        }
    }
    std::set<std::string> tags;
    for (const auto &[tag, action] : actions)
        tags.insert(tag);
    refuseReferencesTo(document, tags, "names a special outbound, which 1.13 removed");
    document["outbounds"] = std::move(kept);
}

// The guide: `sniff` (and `sniff_timeout`), `domain_strategy` and
// `udp_disable_domain_unmapping` of an inbound become `sniff`, `resolve` and
// `route-options` rules matching that inbound, placed before every other
// rule, in the order the legacy inbound applied them (sniff, then resolve),
// so the DNS hijack still sees the sniffed protocol.
//
// `sniff_override_destination` has no equivalent: 1.13 removed it and no
// action replaces the destination with the sniffed name. The nearest
// behaviour is sniffing alone: the sniffed name still decides every domain
// rule (panel domains, geosite), and the connection keeps the address the
// application asked for, which our own DNS gave it (its queries are hijacked
// to the same resolvers under the same strategy). What is lost: an
// application that resolved elsewhere reaches the address it chose, and
// `domain_strategy` on a tun inbound, whose destinations are addresses, now
// resolves nothing (with the override it re-resolved the sniffed name).
void moveInboundFieldsToRules(Json &document)
{
    if (!document.contains("inbounds") || !document["inbounds"].is_array())
        return;
    InboundGroups sniff;    // by timeout
    InboundGroups resolve;  // by strategy
    InboundGroups unmapped; // one group
    Json &inbounds = document["inbounds"];
    for (size_t i = 0; i < inbounds.size(); ++i) {
        Json &inbound = inbounds[i];
        if (!inbound.is_object() || !hasLegacyInboundField(inbound))
            continue;
        const std::string path = elementPath("inbounds", i);
        if (!inbound.contains("tag") || !inbound["tag"].is_string() || inbound["tag"].get<std::string>().empty())
            throw Untranslatable(memberPath(path, "tag"), "rules can only match an inbound by its tag");
        const std::string tag = inbound["tag"].get<std::string>();
        for (const char *flag : {"sniff", "sniff_override_destination", "udp_disable_domain_unmapping"}) {
            if (inbound.contains(flag) && !inbound[flag].is_boolean())
                throw Untranslatable(memberPath(path, flag), "expected true or false");
        }
        for (const char *text : {"sniff_timeout", "domain_strategy"}) {
            if (inbound.contains(text) && !inbound[text].is_string())
                throw Untranslatable(memberPath(path, text), "expected a string");
        }
        if (inbound.value("sniff", false))
            sniff.add(inbound.value("sniff_timeout", std::string()), tag);
        if (const std::string strategy = inbound.value("domain_strategy", std::string()); !strategy.empty())
            resolve.add(strategy, tag);
        if (inbound.value("udp_disable_domain_unmapping", false))
            unmapped.add(std::string(), tag);
        for (const char *field : legacyInboundFields)
            inbound.erase(field);
    }

    Json added = Json::array();
    for (const auto &[timeout, tags] : sniff.groups()) {
        Json rule = Json{{"inbound", tags}, {"action", "sniff"}};
        if (!timeout.empty())
            rule["timeout"] = timeout;
        added.push_back(std::move(rule));
    }
    for (const auto &[strategy, tags] : resolve.groups())
        added.push_back(Json{{"inbound", tags}, {"action", "resolve"}, {"strategy", strategy}});
    for (const auto &[unused, tags] : unmapped.groups())
        added.push_back(Json{{"inbound", tags}, {"action", "route-options"}, {"udp_disable_domain_unmapping", true}});
    if (added.empty())
        return;
    Json &rules = routeRules(document);
    added.insert(added.end(), rules.begin(), rules.end());
    rules = std::move(added);
}

} // namespace duvuzero::singbox::dialect
