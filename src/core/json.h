#pragma once
// JSON throughout the client: nlohmann's ordered_json keeps member order, so
// generated documents and every toJson come out in the order written.
//
// Header only: the development panel reads its requests with the same
// bounded parse without linking the client.
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <string_view>

namespace duvuzero {

using Json = nlohmann::ordered_json;

inline QString toQString(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string toStdString(const QString &text)
{
    return text.toStdString();
}

// Nesting deeper than this is refused: no real document comes near it.
// Because of this bound the walkers of parsed documents (the writer, log
// redaction, the panel error text) may recurse: nothing deeper reaches them.
constexpr int maxJsonDepth = 256;

// The deepest nesting of arrays and objects in `text`, counting only
// brackets outside strings; stops early once `limit` is passed.
inline int jsonNestingDepth(std::string_view text, int limit = maxJsonDepth)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

// Parses JSON that comes from outside the client (network, child processes,
// files). Text that is not JSON, or nests deeper than maxJsonDepth, comes
// back as a discarded value (`is_discarded()`), like a failed lenient parse,
// so every caller's "not JSON" path covers both.
inline Json parseOutsideJson(std::string_view text)
{
    if (jsonNestingDepth(text) > maxJsonDepth)
        return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

inline Json parseOutsideJson(const QByteArray &bytes)
{
    return parseOutsideJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

inline Json parseOutsideJson(const QString &text)
{
    return parseOutsideJson(text.toUtf8());
}

} // namespace duvuzero
