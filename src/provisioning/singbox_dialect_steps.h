#pragma once
// The steps of the dialect translation (singbox_dialect.h) and the helpers
// they share. Internal to it. Each step changes the document in place and
// throws Untranslatable for a form it cannot map; the caller works on a copy
// and discards it then.
#include "core/json.h"

#include <QStringList>

#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace duvuzero::singbox::dialect {

// A form the translation cannot map: `path` names it in the document.
class Untranslatable : public std::runtime_error {
public:
    Untranslatable(std::string path, const std::string &reason)
        : std::runtime_error(reason)
        , m_path(std::move(path))
    {
    }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// Paths as sing-box prints them: "outbounds[2].peers".
std::string elementPath(const std::string &array, size_t index);
std::string memberPath(const std::string &object, const std::string &member);

// Throws for the first member of `object` not in `known`.
void refuseMembersOutside(const Json &object, std::initializer_list<const char *> known, const std::string &path,
                          const std::string &reason);

// `object` with `oldKey` replaced by `newKey: value` in the same place.
Json replacedMember(const Json &object, const std::string &oldKey, const std::string &newKey, Json value);
// `object` with `key: value` right after `afterKey` (at the end without it).
Json insertedAfter(const Json &object, const std::string &afterKey, const std::string &key, Json value);

// The string, or every string of the array, a field holds ("inbound": "a" or ["a", "b"]).
std::vector<std::string> listable(const Json &value, const std::string &path);

// Whether `tag` names an outbound of type direct with no option of its own:
// dialing through it is dialing directly, and sing-box from 1.12 refuses a
// detour to it on a typed DNS server or an HTTP client.
bool isEmptyDirect(const Json &document, const std::string &tag);

// The tag a connection no rule claims leaves through: route.final, else the
// first outbound (or endpoint).
std::string defaultOutboundTag(const Json &document);

// Throws when any reference to an outbound (route.final, detours, group
// members, rule-set downloads, DNS rule `outbound` items) names one of `tags`.
void refuseReferencesTo(const Json &document, const std::set<std::string> &tags, const std::string &reason);

// Every release: tun inet4_/inet6_ address fields merged into the 1.10 ones.
void mergeTunAddressFields(Json &document);
// 1.12: the ENABLE_DEPRECATED_* variables the document's legacy forms need.
QStringList deprecatedFeatureVariables(const Json &document);

// 1.13 and later.
void replaceSpecialOutbounds(Json &document);
void moveInboundFieldsToRules(Json &document);
void moveWireguardOutboundsToEndpoints(Json &document);
void writeTypedDnsServers(Json &document);
void moveOutboundDnsRules(Json &document);

// 1.14 and later.
void replaceFieldsDeprecatedIn114(Json &document);

} // namespace duvuzero::singbox::dialect
