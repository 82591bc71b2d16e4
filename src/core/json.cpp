/*
 * Measures bracket nesting in one pass without recursion before parsing, so text that is too deep
 * comes back as discarded without reaching the parser. The byte and QString overloads end in the
 * string_view one and share its bound.
 */
#include "core/json.h"

namespace duvuzero {

namespace {

// The deepest nesting of arrays and objects in `text`, counting only
// brackets outside strings; stops early once `limit` is passed.
int nestingDepth(std::string_view text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // An escaped quote must not end the string: in "a\"[" the bracket is still text and is
            // not counted.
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
            // Stray closers can take this below zero; the parser rejects such text.
            --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

} // namespace

Json parseOutsideJson(std::string_view text)
{
    if (nestingDepth(text, maxJsonDepth) > maxJsonDepth)
        return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

Json parseOutsideJson(const QByteArray &bytes)
{
    return parseOutsideJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

Json parseOutsideJson(const QString &text)
{
    // The temporary UTF-8 bytes live until the parse has returned.
    return parseOutsideJson(text.toUtf8());
}

} // namespace duvuzero
