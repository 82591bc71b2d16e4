#pragma once
// Destination entries of the eSIM store: JSON objects held as they came
// ("code", "name", "flag"), the built-in list, search, the trending strip
// and the flag picture of a country code.
#include "core/json.h"

#include <QString>
#include <QUrl>

#include <vector>

namespace duvuzero {

using EsimEntries = std::vector<Json>;

// The eleven destinations shown whenever the store cannot supply a list.
const EsimEntries &builtInDestinations();

// "code" and "name" as text; an absent or non-text value is the empty text.
QString entryText(const Json &entry, const char *key);
inline QString destinationCode(const Json &entry) { return entryText(entry, "code"); }
inline QString destinationName(const Json &entry) { return entryText(entry, "name"); }

// The entries whose lower-cased name or code contains the lower-cased
// (not trimmed) text, in order; all of them for the empty text.
EsimEntries searchDestinations(const EsimEntries &all, const QString &text);

// The entries whose "code" is one of the trending codes (exact,
// case-sensitive), in the order of `all`.
EsimEntries trendingDestinations(const EsimEntries &all);

// The flag picture of a country code: the flag image base URL followed by
// the trimmed, lower-cased code and ".png" when that is two letters a-z;
// otherwise no URL (the page draws the globe).
QUrl flagImageUrl(const QString &code, const QString &baseUrl);
QUrl flagImageUrl(const QString &code);  // from the settings

} // namespace duvuzero
