#pragma once
// Hostile JSON for tests: documents nested far deeper than any real answer.
#include <QByteArray>

namespace duvuzero::testing {

// `levels` arrays around `inner`: "[[[" inner "]]]".
inline QByteArray nestedArrays(int levels, const QByteArray &inner = {})
{
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}

// A panel-like answer whose "errors" member holds `levels` nested arrays:
// 30,000 levels make the 60 KB body that used to overflow the stack.
inline QByteArray nestedErrorsBody(int levels)
{
    return R"({"status": false, "message": "Invalid", "errors": )" + nestedArrays(levels) + "}";
}

} // namespace duvuzero::testing
