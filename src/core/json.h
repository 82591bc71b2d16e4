#pragma once
// JSON throughout the client: nlohmann's ordered_json keeps member order, so
// generated documents and every toJson come out in the order written.
#include <nlohmann/json.hpp>

#include <QString>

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

} // namespace duvuzero
