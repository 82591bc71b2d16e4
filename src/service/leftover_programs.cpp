// The start-up sweep of the tunnel user's processes.
#include "service/leftover_programs.h"

#include <QDir>
#include <QFile>

#include <signal.h>

namespace duvuzero {

namespace {

// The real uid on the "Uid:" line of /proc/PID/status; -1 when unreadable.
qint64 realUid(const QString &statusPath)
{
    QFile status(statusPath);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Read whole: a /proc file has no size, so atEnd() is true at once.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

int stopLeftoverPrograms(uint uid, const QString &procRoot)
{
    int killed = 0;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || realUid(procRoot + QLatin1Char('/') + entry + QStringLiteral("/status")) != uid)
            continue;
        if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0)
            ++killed;
    }
    return killed;
}

} // namespace duvuzero
