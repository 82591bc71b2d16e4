#pragma once
// What the files of SingBoxWindowsService share: the texts of its log lines.
#include <QString>

#include <exception>

namespace duvuzero::singBoxText {

inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

inline QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace duvuzero::singBoxText
