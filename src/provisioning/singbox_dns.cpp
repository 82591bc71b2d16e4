#include "core/settings.h"
#include "provisioning/singbox_config_sections.h"

namespace duvuzero::singbox {

namespace {

// Ad blocking wins; otherwise the service's own resolver through the tunnel,
// or the public one.
QString remoteResolver(bool adBlock, bool useLocalDns)
{
    const Settings &settings = Settings::instance();
    if (adBlock)
        return settings.adblockResolverUrl;
    return useLocalDns ? settings.privateResolverAddress : settings.publicResolverUrl;
}

} // namespace

Json dnsSection(bool adBlock, bool geositeRule, bool useLocalDns, bool blockIpv6, const std::string &tunnelOutbound)
{
    const bool privateResolver = !adBlock && useLocalDns;
    Json servers = Json::array();
    servers.push_back(Json{{"tag", "dns-remote"}, {"address", text(remoteResolver(adBlock, useLocalDns))},
                           {"detour", privateResolver ? tunnelOutbound : std::string("proxy")}});
    servers.push_back(Json{{"tag", "dns-local"}, {"address", "local"}, {"detour", "direct"}});

    Json rules = Json::array();
    rules.push_back(Json{{"domain_suffix", Json::array({text(Settings::instance().panelDomainSuffix)})},
                         {"server", "dns-local"}});
    if (geositeRule)
        rules.push_back(Json{{"rule_set", "geosite-cn"}, {"server", "dns-local"}});
    // The outbound servers' own names are resolved locally.
    rules.push_back(Json{{"outbound", "any"}, {"server", "dns-local"}});

    Json dns = Json::object();
    dns["servers"] = std::move(servers);
    dns["rules"] = std::move(rules);
    dns["final"] = "dns-remote";
    dns["strategy"] = blockIpv6 ? "ipv4_only" : "prefer_ipv4";
    dns["independent_cache"] = true;
    return dns;
}

} // namespace duvuzero::singbox
