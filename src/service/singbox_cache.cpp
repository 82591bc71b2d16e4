// sing-box's cache file kept across tunnels, one per tunnel owner, in a
// folder of root's own.
#include "service/singbox_cache.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace duvuzero {

namespace {

QString droppedLine(const QString &name, const QString &why)
{
    return QStringLiteral("sing-box's cache file %1 was not kept: %2").arg(name, why);
}

// Whether `name` is one component: no folder, not "." or "..".
bool isCacheFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..") && !name.contains(QChar(0));
}

} // namespace

SingBoxCache::SingBoxCache(QString directory)
    : m_directory(std::move(directory))
{
}

QString SingBoxCache::fileName(const Json &configuration)
{
    if (!configuration.is_object())
        return {};
    const Json experimental = configuration.value("experimental", Json::object());
    const Json cache = experimental.is_object() ? experimental.value("cache_file", Json()) : Json();
    if (!cache.is_object() || !cache.value("enabled", Json(false)).is_boolean() || !cache.value("enabled", false))
        return {};
    const Json path = cache.value("path", Json("cache.db"));
    if (!path.is_string())
        return {};
    // sing-box's own default for an empty path.
    const QString name = path.get<std::string>().empty() ? QStringLiteral("cache.db")
                                                          : QString::fromStdString(path.get<std::string>());
    return isCacheFileName(name) ? name : QString();
}

QString SingBoxCache::keep(int folder, const QString &name, uint owner)
{
    const QByteArray file = QFile::encodeName(name);
    // Looked at before it is opened: a FIFO or a device is never opened.
    struct stat seen {};
    if (::fstatat(folder, file.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? QString() : droppedLine(name, systemError(errno));
    if (S_ISLNK(seen.st_mode))
        return droppedLine(name, QStringLiteral("it is a link"));
    if (!S_ISREG(seen.st_mode))
        return droppedLine(name, QStringLiteral("it is not a regular file"));
    const UniqueFd fd(::openat(folder, file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0)
        return droppedLine(name, systemError(errno));
    // Replaced since it was looked at: judged as what was opened.
    if (!S_ISREG(info.st_mode))
        return droppedLine(name, QStringLiteral("it is not a regular file"));
    if (info.st_nlink != 1)
        return droppedLine(name, QStringLiteral("it has more than one name (a hard link)"));
    if (info.st_size > maxBytes)
        return droppedLine(name, QStringLiteral("it is larger than %1 MiB").arg(maxBytes >> 20));
    // One byte more than allowed tells a file that grew since.
    QByteArray content(maxBytes + 1, Qt::Uninitialized);
    qsizetype have = 0;
    while (have < content.size()) {
        const ssize_t got = ::read(fd.get(), content.data() + have, size_t(content.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return droppedLine(name, systemError(errno));
        if (got == 0)
            break;
        have += got;
    }
    if (have > maxBytes)
        return droppedLine(name, QStringLiteral("it is larger than %1 MiB").arg(maxBytes >> 20));
    content.truncate(have);
    QString error;
    const UniqueFd directory = openDirectory(&error);
    if (!directory.valid())
        return droppedLine(name, error);
    if (!replaceFile(directory.get(), ownerFile(owner).constData(), content))
        return droppedLine(name, QStringLiteral("cannot write it into %1: %2").arg(m_directory, systemError(errno)));
    return {};
}

std::optional<QByteArray> SingBoxCache::restore(uint owner, QString *note)
{
    QString error;
    const UniqueFd directory = openDirectory(&error);
    if (!directory.valid()) {
        *note = QStringLiteral("sing-box starts without its kept cache: %1").arg(error);
        return std::nullopt;
    }
    const QByteArray file = ownerFile(owner);
    struct stat seen {};
    if (::fstatat(directory.get(), file.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    // Only the service writes there; anything else is not its own and goes.
    std::optional<QByteArray> content;
    if (S_ISREG(seen.st_mode) && seen.st_nlink == 1 && seen.st_uid == ::geteuid())
        content = readRegularFile(directory.get(), file.constData(), maxBytes);
    if (!content) {
        ::unlinkat(directory.get(), file.constData(), 0);
        *note = QStringLiteral("sing-box starts without its kept cache: the kept file was not the service's own");
    }
    return content;
}

UniqueFd SingBoxCache::openDirectory(QString *error) const
{
    const QByteArray path = QFile::encodeName(m_directory);
    // Made when missing (the unit's CacheDirectory= makes it at /var/cache).
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot make %1: %2").arg(m_directory, systemError(errno));
        return UniqueFd();
    }
    UniqueFd directory(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!directory.valid() || ::fstat(directory.get(), &info) != 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_directory, systemError(errno));
        return UniqueFd();
    }
    if (info.st_uid != ::geteuid() || (info.st_mode & 0077) != 0) {
        *error = QStringLiteral("%1 is not a folder of the service's own that only it may enter").arg(m_directory);
        return UniqueFd();
    }
    return directory;
}

QByteArray SingBoxCache::ownerFile(uint owner)
{
    return "singbox-" + QByteArray::number(owner) + ".db";
}

} // namespace duvuzero
