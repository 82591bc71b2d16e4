#pragma once
// What the files of SingBoxWindowsService share: the texts of its log lines
// and how it reads sing-box's.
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

// What sing-box says when it may not create the tunnel device.
inline bool soundsLikeMissingPrivilege(const QString &line)
{
    const QString lower = line.toLower();
    return lower.contains(QLatin1String("operation not permitted"))
           || lower.contains(QLatin1String("permission denied"))
           || lower.contains(QLatin1String("cap_net_admin"));
}

} // namespace duvuzero::singBoxText
