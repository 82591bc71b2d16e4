#include "platform/process_table.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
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

bool ProcessTable::isOurs(const QString &pidFolder) const
{
    struct stat info{};
    if (::stat(QFile::encodeName(pidFolder).constData(), &info) != 0 || info.st_uid != ::getuid())
        return false;
    const QString target = linkTarget(pidFolder + QStringLiteral("/exe"));
    if (target.isEmpty())
        return false;
    const QFileInfo file(m_executable);
    const QString canonical = file.canonicalFilePath();
    // A running program whose file was removed shows as "<path> (deleted)".
    return (!canonical.isEmpty() && target == canonical)
           || target == file.absoluteFilePath() + QStringLiteral(" (deleted)");
}

std::vector<qint64> ProcessTable::list() const
{
    const QDir root(m_procRoot);
    if (!root.exists() || !QFileInfo(m_procRoot).isReadable())
        throw ProcessTableError("cannot read the process table at " + m_procRoot.toStdString());
    std::vector<qint64> pids;
    const qint64 self = ::getpid();
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid <= 0 || pid == self)
            continue;
        if (isOurs(root.filePath(entry)))
            pids.push_back(pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

ProcessTable::KillResult ProcessTable::killAll() const
{
    const std::vector<qint64> pids = list();
    if (pids.empty())
        return {128, QStringLiteral("no process %1 found").arg(imageName())};
    KillResult result;
    QStringList lines;
    for (qint64 pid : pids) {
        // Checked again right before the signal: the id may have been reused.
        if (!isOurs(QDir(m_procRoot).filePath(QString::number(pid)))) {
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
