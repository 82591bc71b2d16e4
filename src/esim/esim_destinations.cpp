/*
 * Supplies, searches and picks destination entries for the eSIM store, and builds flag picture
 * addresses. Entries are loose JSON, so code and name are read through entryText(), which answers
 * a bad shape with empty text. Search and trending copy the matching entries and leave their input
 * as it was; either result can be empty.
 */
#include "esim/esim_destinations.h"

#include "core/settings.h"
#include "platform/web_address.h"

#include <algorithm>
#include <array>

namespace duvuzero {

namespace {

// The order here has no effect: the strip follows the order of the list it is picked from.
const std::array<const char *, 8> trendingCodes{"US", "JP", "GB", "DE", "FR", "AE", "IT", "ES"};

Json destination(const char *code, const char *name, const char *flag)
{
    return Json{{"code", code}, {"name", name}, {"flag", flag}};
}

// Expects text that is already lower-cased. The range test lets through only ASCII letters, so
// accented ones fail.
bool isTwoLetters(const QString &code)
{
    return code.size() == 2 && std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'a' && c <= u'z'; });
}

} // namespace

const EsimEntries &builtInDestinations()
{
    // Built on the first call and shared by later ones through the reference.
    static const EsimEntries list{
        destination("JP", "Japan", "🇯🇵"),
        destination("US", "United States", "🇺🇸"),
        destination("GB", "United Kingdom", "🇬🇧"),
        destination("DE", "Germany", "🇩🇪"),
        destination("FR", "France", "🇫🇷"),
        destination("IT", "Italy", "🇮🇹"),
        destination("ES", "Spain", "🇪🇸"),
        destination("CA", "Canada", "🇨🇦"),
        destination("AU", "Australia", "🇦🇺"),
        destination("SG", "Singapore", "🇸🇬"),
        destination("AE", "United Arab Emirates", "🇦🇪"),
    };
    return list;
}

QString entryText(const Json &entry, const char *key)
{
    if (!entry.is_object())
        return {};
    const auto found = entry.find(key);
    // The type is checked first because get_ref throws when the value is not a string.
    if (found == entry.end() || !found->is_string())
        return {};
    return toQString(found->get_ref<const std::string &>());
}

EsimEntries searchDestinations(const EsimEntries &all, const QString &text)
{
    if (text.isEmpty())
        return all;
    const QString needle = text.toLower();
    EsimEntries shown;
    for (const Json &entry : all) {
        // Either field is enough: "us" finds United States by its code and Australia by its name.
        if (destinationName(entry).toLower().contains(needle) || destinationCode(entry).toLower().contains(needle))
            shown.push_back(entry);
    }
    return shown;
}

EsimEntries trendingDestinations(const EsimEntries &all)
{
    EsimEntries trending;
    for (const Json &entry : all) {
        const QString code = destinationCode(entry);
        // Compared as written, so an entry with the code "us" is not trending.
        const bool isTrending = std::any_of(trendingCodes.begin(), trendingCodes.end(),
                                            [&code](const char *trendingCode) { return code == QLatin1String(trendingCode); });
        if (isTrending)
            trending.push_back(entry);
    }
    return trending;
}

QUrl flagImageUrl(const QString &code, const QString &baseUrl)
{
    const QString file = code.trimmed().toLower();
    // Only two letters get into the address, so a code cannot bring in slashes, dots or a query.
    if (!isTwoLetters(file))
        return {};
    // " GB " becomes "gb" and then the base address plus "gb.png". No slash is added, so the base
    // has to end with its own.
    const QUrl url(baseUrl + file + QStringLiteral(".png"), QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl();
}

QUrl flagImageUrl(const QString &code)
{
    return flagImageUrl(code, Settings::instance().flagImageUrl);
}

} // namespace duvuzero
