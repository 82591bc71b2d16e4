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
    // The value after "\n<key>:", up to the end of its line.
    const auto field = [&](const char *key) {
        const QByteArray marker = QByteArray("\n") + key + ':';
        const qsizetype at = status.indexOf(marker);
        if (at < 0)
            return QByteArray();
        const qsizetype from = at + marker.size();
        const qsizetype end = status.indexOf('\n', from);
        return status.mid(from, end < 0 ? -1 : end - from).simplified();
    };
    const QList<QByteArray> ids = field("Uid").split(' ');
    const QByteArray wanted = QByteArray::number(uid);
    bool asUid = false;
    for (int i = 0; i < 3 && i < ids.size(); ++i)
        asUid = asUid || ids[i] == wanted;
    if (!asUid)
        return false;
    const QByteArray state = field("State").left(1);
    const bool ended = state == "Z" || state == "X";
    return !(ended && field("Threads").toLongLong() <= 1);
}

// Waits until each of `pidfds` has ended, or the time is up.
void awaitEnds(std::vector<int> &pidfds)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(endWaitMs);
    while (!pidfds.empty()) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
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
