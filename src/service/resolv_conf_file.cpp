// The managed resolver file: keep, write in place, put back.
#include "service/resolv_conf_file.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace duvuzero {

namespace {

// A resolver file is a few lines; anything larger is not one.
constexpr qint64 maxFileBytes = 1 << 20;

QString systemError(const QString &step, const QString &path)
{
    return QStringLiteral("cannot %1 %2: %3").arg(step, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// The whole of a regular file; none (with `error`) for anything else.
std::optional<QByteArray> readRegularFile(const QString &path, QString *error)
{
    // O_NONBLOCK: a FIFO put in its place must not hold the service up.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(QStringLiteral("read"), path);
        return std::nullopt;
    }
    struct stat info {};
    QByteArray content;
    bool complete = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxFileBytes;
    while (complete) {
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        complete = n > 0 && content.size() + n <= maxFileBytes;
        if (complete)
            content.append(chunk, n);
    }
    ::close(fd);
    if (!complete) {
        *error = QStringLiteral("%1 is not a resolver file that can be read whole").arg(path);
        return std::nullopt;
    }
    return content;
}

// Overwrites the existing regular file at `path` with `content`, keeping
// its inode, owner and mode.
bool writeInPlace(const QString &path, const QByteArray &content, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(QStringLiteral("open"), path);
        return false;
    }
    struct stat info {};
    bool done = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    qsizetype written = 0;
    while (done && written < content.size()) {
        const ssize_t n = ::pwrite(fd, content.constData() + written, content.size() - written, written);
        if (n < 0 && errno == EINTR)
            continue;
        done = n > 0;
        written += done ? n : 0;
    }
    done = done && ::ftruncate(fd, content.size()) == 0 && ::fsync(fd) == 0;
    if (!done)
        *error = systemError(QStringLiteral("write"), path);
    ::close(fd);
    return done;
}

} // namespace

ResolvConfFile::ResolvConfFile(QString path, QString keptPath)
    : m_path(std::move(path))
    , m_keptPath(std::move(keptPath))
{
}

QString ResolvConfFile::keptPathIn(const QString &runtimeDir)
{
    return runtimeDir + QStringLiteral("/resolv.conf.kept");
}

bool ResolvConfFile::holdsKeptCopy() const
{
    return QFile::exists(m_keptPath);
}

QByteArray ResolvConfFile::render(const dnshook::DnsOptions &options)
{
    QByteArray text = "# Written by duvuzero-service while its OpenVPN tunnel is up; the previous\n"
                      "# content comes back when the tunnel ends.\n";
    for (const std::string &server : options.servers)
        text += "nameserver " + QByteArray::fromStdString(server) + '\n';
    QByteArray search;
    for (const auto *list : {&options.domains, &options.searchDomains}) {
        for (const std::string &domain : *list)
            search += ' ' + QByteArray::fromStdString(domain);
    }
    if (!search.isEmpty())
        text += "search" + search + '\n';
    return text;
}

bool ResolvConfFile::apply(const dnshook::DnsOptions &options, QString *error)
{
    if (!holdsKeptCopy()) {
        const std::optional<QByteArray> original = readRegularFile(m_path, error);
        if (!original)
            return false;
        // Whole or not at all, and on disk before the file changes: the copy
        // is all there is to put back after a crash.
        QSaveFile kept(m_keptPath);
        if (!kept.open(QIODevice::WriteOnly) || !kept.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
            || kept.write(*original) != original->size() || !kept.commit()) {
            *error = QStringLiteral("cannot keep the content of %1 in %2").arg(m_path, m_keptPath);
            return false;
        }
    }
    return writeInPlace(m_path, render(options), error);
}

bool ResolvConfFile::restore(QString *error)
{
    if (!holdsKeptCopy())
        return true;
    const std::optional<QByteArray> original = readRegularFile(m_keptPath, error);
    if (!original || !writeInPlace(m_path, *original, error))
        return false;
    if (!QFile::remove(m_keptPath)) {
        *error = QStringLiteral("cannot remove %1").arg(m_keptPath);
        return false;
    }
    return true;
}

} // namespace duvuzero
