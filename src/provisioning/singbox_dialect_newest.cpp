// The dialect step for what sing-box 1.14 deprecated (for removal in 1.16,
// and so refused by 1.15 unless a variable says otherwise).
#include "provisioning/singbox_dialect_steps.h"

namespace duvuzero::singbox::dialect {

namespace {

// The HTTP client a rule set downloads with: through `detour`, or directly
// when that is a plain direct outbound (a detour to one is refused).
Json httpClientThrough(const Json &document, const std::string &detour)
{
    if (detour.empty() || isEmptyDirect(document, detour))
        return Json::object();
    return Json{{"detour", detour}};
}

} // namespace

void replaceFieldsDeprecatedIn114(Json &document)
{
    if (document.contains("dns") && document["dns"].is_object()) {
        // Dropped, as the migration says. It kept each server's answers
        // apart. Our DNS rules send each name to one server (the panel's
        // domains and the geosite list to the local one, the rest to the
        // remote one); the one name two servers may both be asked is an
        // outbound server's own (by its dialer, locally, and by an
        // application, remotely), and either answer reaches that server.
        document["dns"].erase("independent_cache");
    }
    if (document.contains("experimental") && document["experimental"].contains("cache_file")) {
        Json &cacheFile = document["experimental"]["cache_file"];
        // The rejected-response cache only serves the legacy address filter
        // fields of DNS rules, which the document has none of; the rule sets
        // stay cached without it.
        if (cacheFile.is_object()) {
            cacheFile.erase("store_rdrc");
            cacheFile.erase("rdrc_timeout");
        }
    }
    if (!document.contains("route") || !document["route"].contains("rule_set"))
        return;
    Json &ruleSets = document["route"]["rule_set"];
    if (!ruleSets.is_array())
        throw Untranslatable("route.rule_set", "expected a list");
    for (size_t i = 0; i < ruleSets.size(); ++i) {
        Json &ruleSet = ruleSets[i];
        if (!ruleSet.is_object() || ruleSet.value("type", std::string()) != "remote" || ruleSet.contains("http_client"))
            continue;
        const std::string path = elementPath("route.rule_set", i);
        if (ruleSet.contains("download_detour")) {
            const Json &detour = ruleSet["download_detour"];
            if (!detour.is_string())
                throw Untranslatable(memberPath(path, "download_detour"), "expected an outbound tag");
            ruleSet = replacedMember(ruleSet, "download_detour", "http_client",
                                     httpClientThrough(document, detour.get<std::string>()));
        } else {
            // The implicit client, deprecated too, went through the default outbound.
            ruleSet["http_client"] = httpClientThrough(document, defaultOutboundTag(document));
        }
    }
}

} // namespace duvuzero::singbox::dialect
