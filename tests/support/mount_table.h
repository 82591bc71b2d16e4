#pragma once
// The mounts under a folder, as /proc/self/mountinfo lists them, for tests
// of the tunnel's tmpfs: whether one stays, and taking away what a failed
// test left.
#include <QFile>
#include <QStringList>

#include <sys/mount.h>

#include <algorithm>

namespace duvuzero::testing {

// The mount points inside `folder` (not `folder` itself), deepest last.
inline QStringList mountPointsUnder(const QString &folder)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {QStringLiteral("(cannot read /proc/self/mountinfo)")};
    QStringList points;
    const QString prefix = folder + QLatin1Char('/');
    for (const QByteArray &line : table.readAll().split('\n')) {
        // The fifth field; octal escapes only for white space, which test folders lack.
        const QString point = QString::fromUtf8(line.split(' ').value(4));
        if (point.startsWith(prefix))
            points.append(point);
    }
    return points;
}

inline bool mountedUnder(const QString &folder)
{
    return !mountPointsUnder(folder).isEmpty();
}

// Detaches every mount inside `folder`, deepest first.
inline void unmountAllUnder(const QString &folder)
{
    QStringList points = mountPointsUnder(folder);
    std::sort(points.begin(), points.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &point : std::as_const(points))
        ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
}

} // namespace duvuzero::testing
