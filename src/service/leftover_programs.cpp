// The sweep of the tunnel user's processes.
#include "service/leftover_programs.h"

#include "service/pidfd.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace duvuzero {

namespace {

constexpr int maxRounds = 8;
// How long a round waits for the processes it killed to end.
constexpr int endWaitMs = 1000;

// Whether the process whose status file this is runs as `uid`, by its real,
// effective or saved uid. An ended process (a zombie) runs nothing; but a
// first thread that has ended shows as one while the others run on.
bool runsAs(const QByteArray &status, unsigned uid)
{
    bool asUid = false;
    bool ended = false;
    qint64 threads = 0;
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("State:")) {
            const QByteArray state = line.mid(6).trimmed().left(1);
            ended = state == "Z" || state == "X";
        } else if (line.startsWith("Threads:")) {
            threads = line.mid(8).trimmed().toLongLong();
        } else if (line.startsWith("Uid:")) {
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            for (int i = 0; i < 3 && i < ids.size(); ++i)
                asUid = asUid || ids[i] == QByteArray::number(uid);
        }
    }
    return asUid && !(ended && threads <= 1);
}

// Waits until each of `pidfds` has ended, or the time is up.
void awaitEnds(std::vector<int> &pidfds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(endWaitMs);
    while (!pidfds.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ended{pidfds.back(), POLLIN, 0};
        if (::poll(&ended, 1, static_cast<int>(left.count())) > 0) {
            ::close(pidfds.back());
            pidfds.pop_back();
        }
    }
    for (int pidfd : pidfds)
        ::close(pidfd);
    pidfds.clear();
}

} // namespace

int stopLeftoverPrograms(unsigned uid)
{
    const pid_t own = ::getpid();
    QSet<qint64> killed;
    for (int round = 0; round < maxRounds; ++round) {
        std::vector<int> signalled;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            if (!numeric || pid == own)
                continue;
            // Held first, then judged: the pidfd stays with this process
            // while its status is read, so a pid taken over meanwhile by
            // another process is never signalled.
            const int pidfd = openPidfd(static_cast<pid_t>(pid));
            if (pidfd < 0)
                continue;
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            // Read whole: a /proc file has no size, so atEnd() is true at once.
            const bool ours = status.open(QIODevice::ReadOnly) && runsAs(status.readAll(), uid);
            if (ours && signalPidfd(pidfd, SIGKILL)) {
                killed.insert(pid);
                signalled.push_back(pidfd);
            } else {
                ::close(pidfd);
            }
        }
        if (signalled.empty())
            break;
        awaitEnds(signalled);
    }
    return static_cast<int>(killed.size());
}

} // namespace duvuzero
