// The helpers the dialect steps share: paths, member edits that keep the
// order, and the questions about outbounds several steps ask.
#include "provisioning/singbox_dialect_steps.h"

#include <algorithm>

namespace duvuzero::singbox::dialect {

namespace {

const Json &emptyArray()
{
    static const Json empty = Json::array();
    return empty;
}

// The array a member holds, or an empty one.
const Json &arrayAt(const Json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? *found : emptyArray();
}

void refuseIfNamed(const Json &value, const std::set<std::string> &tags, const std::string &path,
                   const std::string &reason)
{
    if (value.is_string() && tags.count(value.get<std::string>()))
        throw Untranslatable(path, reason);
}

} // namespace

std::string elementPath(const std::string &array, size_t index)
{
    return array + "[" + std::to_string(index) + "]";
}

std::string memberPath(const std::string &object, const std::string &member)
{
    return object.empty() ? member : object + "." + member;
}

void refuseMembersOutside(const Json &object, std::initializer_list<const char *> known, const std::string &path,
                          const std::string &reason)
{
    for (const auto &member : object.items()) {
        const bool isKnown = std::any_of(known.begin(), known.end(),
                                         [&member](const char *name) { return member.key() == name; });
        if (!isKnown)
            throw Untranslatable(memberPath(path, member.key()), reason);
    }
}

Json replacedMember(const Json &object, const std::string &oldKey, const std::string &newKey, Json value)
{
    Json result = Json::object();
    for (const auto &member : object.items()) {
        if (member.key() == oldKey)
            result[newKey] = std::move(value);
        else if (member.key() != newKey)
            result[member.key()] = member.value();
    }
    return result;
}

Json insertedAfter(const Json &object, const std::string &afterKey, const std::string &key, Json value)
{
    if (!object.contains(afterKey)) {
        Json result = object;
        result[key] = std::move(value);
        return result;
    }
    Json result = Json::object();
    for (const auto &member : object.items()) {
        if (member.key() == key)
            continue;
        result[member.key()] = member.value();
        if (member.key() == afterKey)
            result[key] = std::move(value);
    }
    return result;
}

std::vector<std::string> listable(const Json &value, const std::string &path)
{
    std::vector<std::string> values;
    if (value.is_string()) {
        values.push_back(value.get<std::string>());
        return values;
    }
    if (!value.is_array())
        throw Untranslatable(path, "expected a string or a list of strings");
    for (size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string())
            throw Untranslatable(elementPath(path, i), "expected a string");
        values.push_back(value[i].get<std::string>());
    }
    return values;
}

bool isEmptyDirect(const Json &document, const std::string &tag)
{
    for (const Json &outbound : arrayAt(document, "outbounds")) {
        if (!outbound.is_object() || outbound.value("tag", std::string()) != tag)
            continue;
        if (outbound.value("type", std::string()) != "direct")
            return false;
        for (const auto &member : outbound.items()) {
            if (member.key() != "type" && member.key() != "tag")
                return false;
        }
        return true;
    }
    return false;
}

std::string defaultOutboundTag(const Json &document)
{
    if (const auto route = document.find("route"); route != document.end() && route->is_object()) {
        if (const auto final = route->find("final"); final != route->end() && final->is_string())
            return final->get<std::string>();
    }
    for (const char *list : {"outbounds", "endpoints"}) {
        const Json &entries = arrayAt(document, list);
        if (!entries.empty() && entries[0].is_object())
            return entries[0].value("tag", std::string());
    }
    return std::string();
}

void refuseReferencesTo(const Json &document, const std::set<std::string> &tags, const std::string &reason)
{
    if (const auto route = document.find("route"); route != document.end() && route->is_object()) {
        if (const auto final = route->find("final"); final != route->end())
            refuseIfNamed(*final, tags, "route.final", reason);
        const Json &ruleSets = arrayAt(*route, "rule_set");
        for (size_t i = 0; i < ruleSets.size(); ++i) {
            if (ruleSets[i].is_object() && ruleSets[i].contains("download_detour"))
                refuseIfNamed(ruleSets[i]["download_detour"], tags,
                              memberPath(elementPath("route.rule_set", i), "download_detour"), reason);
        }
    }
    for (const char *list : {"outbounds", "endpoints"}) {
        const Json &entries = arrayAt(document, list);
        for (size_t i = 0; i < entries.size(); ++i) {
            const Json &entry = entries[i];
            if (!entry.is_object())
                continue;
            const std::string path = elementPath(list, i);
            for (const char *field : {"detour", "default"}) {
                if (entry.contains(field))
                    refuseIfNamed(entry[field], tags, memberPath(path, field), reason);
            }
            const Json &members = arrayAt(entry, "outbounds");
            for (size_t j = 0; j < members.size(); ++j)
                refuseIfNamed(members[j], tags, elementPath(memberPath(path, "outbounds"), j), reason);
        }
    }
    if (const auto dns = document.find("dns"); dns != document.end() && dns->is_object()) {
        const Json &servers = arrayAt(*dns, "servers");
        for (size_t i = 0; i < servers.size(); ++i) {
            if (servers[i].is_object() && servers[i].contains("detour"))
                refuseIfNamed(servers[i]["detour"], tags, memberPath(elementPath("dns.servers", i), "detour"),
                              reason);
        }
        const Json &rules = arrayAt(*dns, "rules");
        for (size_t i = 0; i < rules.size(); ++i) {
            if (!rules[i].is_object() || !rules[i].contains("outbound"))
                continue;
            const std::string path = memberPath(elementPath("dns.rules", i), "outbound");
            for (const std::string &tag : listable(rules[i]["outbound"], path)) {
                if (tags.count(tag))
                    throw Untranslatable(path, reason);
            }
        }
    }
}

} // namespace duvuzero::singbox::dialect
