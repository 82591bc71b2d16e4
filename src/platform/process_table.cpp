#include "platform/process_table.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace duvuzero {

namespace {

// The target of a symbolic link, or empty when it cannot be read (another
// user's process, or one that has just ended).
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
    return {file.canonicalFilePath(), file.absoluteFilePath() + QStringLiteral(" (deleted)")};
}

bool ProcessTable::isOurs(const QString &pidFolder, const Target &wanted) const
{
    struct stat info{};
    if (::stat(QFile::encodeName(pidFolder).constData(), &info) != 0 || info.st_uid != ::getuid())
        return false;
    const QString exe = linkTarget(pidFolder + QStringLiteral("/exe"));
    if (exe.isEmpty())
        return false;
    return (!wanted.canonical.isEmpty() && exe == wanted.canonical) || exe == wanted.deleted;
}

std::vector<qint64> ProcessTable::list() const
{
    // Read with readdir: the table is looked at on every connect, and a
    // sorted, stat-ed listing of a few hundred entries costs milliseconds.
    DIR *root = ::opendir(QFile::encodeName(m_procRoot).constData());
    if (!root)
        throw ProcessTableError("cannot read the process table at " + m_procRoot.toStdString());
    const Target wanted = target();
    std::vector<qint64> pids;
    const qint64 self = ::getpid();
    while (const dirent *entry = ::readdir(root)) {
        char *end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self)
            continue;
        if (isOurs(m_procRoot + QLatin1Char('/') + QString::number(pid), wanted))
            pids.push_back(pid);
    }
    ::closedir(root);
    std::sort(pids.begin(), pids.end());
    return pids;
}

ProcessTable::KillResult ProcessTable::killAll() const
{
    const std::vector<qint64> pids = list();
    if (pids.empty())
        return {128, QStringLiteral("no process %1 found").arg(imageName())};
    const Target wanted = target();
    KillResult result;
    QStringList lines;
    for (qint64 pid : pids) {
        // Checked again right before the signal: the id may have been reused.
        if (!isOurs(m_procRoot + QLatin1Char('/') + QString::number(pid), wanted)) {
            lines.append(QStringLiteral("process %1 ended before it was killed").arg(pid));
            continue;
        }
        if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
            lines.append(QStringLiteral("killed process %1 (%2)").arg(pid).arg(imageName()));
        } else {
            lines.append(QStringLiteral("could not kill process %1: %2").arg(pid).arg(QString::fromLocal8Bit(std::strerror(errno))));
            result.code = 1;
        }
    }
    result.output = lines.join(QLatin1Char('\n'));
    return result;
}

} // namespace duvuzero
