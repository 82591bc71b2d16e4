#include "platform/process_table.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

namespace duvuzero {

namespace {

// The target of a symbolic link, or empty when it cannot be read (another
// user's process, one that is not dumpable, or one that has just ended).
QString linkTarget(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    QByteArray buffer(4096, '\0');
    const ssize_t length = ::readlink(encoded.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
    if (length <= 0 || length >= buffer.size())
        return {};
    buffer.truncate(length);
    return QFile::decodeName(buffer);
}

// A small file of the process table; empty when it cannot be read.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

// The start time: the 22nd field of /proc/PID/stat. The second field (the
// command name in parentheses) may hold blanks and parentheses, so fields
// are counted after its last ')'.
std::optional<quint64> startTimeOf(const QString &pidFolder)
{
    const QByteArray stat = readSmallFile(pidFolder + QStringLiteral("/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // After the name: state is field 3, start time field 22.
    constexpr qsizetype startTimeIndex = 22 - 3;
    if (fields.size() <= startTimeIndex)
        return std::nullopt;
    bool ok = false;
    const quint64 value = fields[startTimeIndex].toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// The real user id from the "Uid:" line of /proc/PID/status.
std::optional<uid_t> realUidOf(const QString &pidFolder)
{
    const QByteArray status = readSmallFile(pidFolder + QStringLiteral("/status"));
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool ok = false;
        const uint value = ids.value(0).toUInt(&ok);
        return ok ? std::optional<uid_t>(static_cast<uid_t>(value)) : std::nullopt;
    }
    return std::nullopt;
}

// The first word of the command line (the path the program was started by).
QString startedBy(const QString &pidFolder)
{
    const QByteArray commandLine = readSmallFile(pidFolder + QStringLiteral("/cmdline"));
    const qsizetype end = commandLine.indexOf('\0');
    return QFile::decodeName(end < 0 ? commandLine : commandLine.left(end));
}

std::optional<uid_t> ownerOf(const QString &pidFolder)
{
    struct stat info{};
    if (::stat(QFile::encodeName(pidFolder).constData(), &info) != 0)
        return std::nullopt;
    return info.st_uid;
}

// Through syscall(): the C library's header of these lacks C linkage here.
int pidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdKill(int pidfd)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
}

// Closes a descriptor at the end of its scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

ProcessTable::ProcessTable(QString executable, QString procRoot)
    : m_executable(std::move(executable)), m_procRoot(std::move(procRoot))
{
}

QString ProcessTable::imageName() const
{
    return QFileInfo(m_executable).fileName();
}

ProcessTable::Target ProcessTable::target() const
{
    const QFileInfo file(m_executable);
    // A running program whose file was removed shows as "<path> (deleted)".
    return {file.canonicalFilePath(), file.absoluteFilePath() + QStringLiteral(" (deleted)"), file.absoluteFilePath()};
}

std::optional<ProcessTable::Process> ProcessTable::identify(qint64 pid, const Target &wanted) const
{
    const QString pidFolder = m_procRoot + QLatin1Char('/') + QString::number(pid);
    // The folder belongs to the process's user, or to root while the process
    // is not dumpable; any other owner rules it out without reading more.
    const std::optional<uid_t> owner = ownerOf(pidFolder);
    if (!owner || (*owner != ::getuid() && *owner != 0))
        return std::nullopt;
    const QString exe = linkTarget(pidFolder + QStringLiteral("/exe"));
    bool ours = false;
    if (!exe.isEmpty()) {
        ours = *owner == ::getuid() && ((!wanted.canonical.isEmpty() && exe == wanted.canonical) || exe == wanted.deleted);
    } else {
        // Not dumpable: the path it was started by and its real user tell.
        const QString started = startedBy(pidFolder);
        ours = !started.isEmpty()
            && (started == wanted.started || (!wanted.canonical.isEmpty() && started == wanted.canonical))
            && realUidOf(pidFolder) == ::getuid();
    }
    if (!ours)
        return std::nullopt;
    const std::optional<quint64> startTime = startTimeOf(pidFolder);
    if (!startTime)
        return std::nullopt;
    return Process{pid, *startTime};
}

std::vector<ProcessTable::Process> ProcessTable::processes() const
{
    // Read with readdir: the table is looked at on every connect, and a
    // sorted, stat-ed listing of a few hundred entries costs milliseconds.
    DIR *root = ::opendir(QFile::encodeName(m_procRoot).constData());
    if (!root)
        throw ProcessTableError("cannot read the process table at " + m_procRoot.toStdString());
    const Target wanted = target();
    std::vector<Process> found;
    const qint64 self = ::getpid();
    while (const dirent *entry = ::readdir(root)) {
        char *end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self)
            continue;
        if (const std::optional<Process> process = identify(pid, wanted))
            found.push_back(*process);
    }
    ::closedir(root);
    std::sort(found.begin(), found.end(), [](const Process &a, const Process &b) { return a.pid < b.pid; });
    return found;
}

std::vector<qint64> ProcessTable::list() const
{
    std::vector<qint64> pids;
    for (const Process &process : processes())
        pids.push_back(process.pid);
    return pids;
}

ProcessTable::KillResult ProcessTable::kill(const std::vector<Process> &found) const
{
    if (found.empty())
        return {128, QStringLiteral("no process %1 found").arg(imageName())};
    const Target wanted = target();
    KillResult result;
    QStringList lines;
    for (const Process &process : found) {
        // A handle on whatever process holds the id now; checked after it is
        // taken, so the signal reaches the process that was checked.
        Descriptor handle{pidfdOpen(static_cast<pid_t>(process.pid))};
        if ((handle.fd < 0 && errno != ENOSYS) || identify(process.pid, wanted) != process) {
            lines.append(QStringLiteral("process %1 ended before it was killed").arg(process.pid));
            continue;
        }
        const int sent = handle.fd >= 0 ? pidfdKill(handle.fd)
                                        : ::kill(static_cast<pid_t>(process.pid), SIGKILL);
        if (sent == 0) {
            lines.append(QStringLiteral("killed process %1 (%2)").arg(process.pid).arg(imageName()));
        } else {
            lines.append(QStringLiteral("could not kill process %1: %2").arg(process.pid).arg(QString::fromLocal8Bit(std::strerror(errno))));
            result.code = 1;
        }
    }
    result.output = lines.join(QLatin1Char('\n'));
    return result;
}

ProcessTable::KillResult ProcessTable::killAll() const
{
    return kill(processes());
}

} // namespace duvuzero
