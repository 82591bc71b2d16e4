#pragma once
// JSON throughout the client: nlohmann's ordered_json keeps member order, so
// generated documents and every toJson come out in the order written.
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

// Nesting deeper than this is refused: no real document comes near it, and
// every walker of a parsed document (writer, redaction, error text) recurses.
constexpr int maxJsonDepth = 256;

// Parses JSON that comes from outside the client (network, child processes,
// files). Text that is not JSON, or nests deeper than maxJsonDepth, comes
// back as a discarded value (`is_discarded()`), like a failed lenient parse.
Json parseOutsideJson(std::string_view text);
Json parseOutsideJson(const QByteArray &bytes);
Json parseOutsideJson(const QString &text);

inline std::string toStdString(const QString &text)
{
    return text.toStdString();
}

} // namespace duvuzero
