#include "core/settings.h"
#include "provisioning/singbox_config_sections.h"

namespace duvuzero::singbox {

namespace {

Json remoteRuleSet(const char *tag, const QString &url)
{
    return Json{
        {"tag", tag},
        {"type", "remote"},
        {"format", "binary"},
        {"url", text(url)},
        {"download_detour", "proxy"},
    };
}

} // namespace

// The panel's own hosts and private addresses stay off the tunnel; VLESS and
// VMess also keep mainland-China destinations direct and drop all IPv6.
Json routeSection(Shape shape)
{
    const Settings &settings = Settings::instance();
    const bool stream = shape == Shape::streamProxy;

    Json rules = Json::array();
    rules.push_back(Json{{"protocol", "dns"}, {"outbound", "dns-out"}});
    if (stream)
        rules.push_back(Json{{"ip_version", 6}, {"outbound", "block"}});
    rules.push_back(Json{{"domain_suffix", Json::array({text(settings.panelDomainSuffix)})}, {"outbound", "direct"}});
    if (stream) {
        rules.push_back(Json{{"rule_set", "geoip-cn"}, {"outbound", "direct"}});
        rules.push_back(Json{{"rule_set", "geosite-cn"}, {"outbound", "direct"}});
    }
    rules.push_back(Json{{"ip_is_private", true}, {"outbound", "direct"}});

    Json route = Json::object();
    route["auto_detect_interface"] = true;
    if (stream) {
        route["rule_set"] = Json::array({remoteRuleSet("geosite-cn", settings.geositeRulesetUrl),
                                         remoteRuleSet("geoip-cn", settings.geoipRulesetUrl)});
    }
    route["rules"] = std::move(rules);
    route["final"] = "proxy";
    return route;
}

} // namespace duvuzero::singbox
