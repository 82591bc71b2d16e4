// The tunnel programs' private folders.
#include "service/tunnel_folder.h"

#include "service/folder_removal.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace duvuzero {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Letters of a fresh folder's name after "tunnel.": 62^6 names.
constexpr int randomLetters = 6;

// The names tunnel folders have had: "tunnel" before each start had a
// fresh one, "tunnel.XXXXXX" since.
bool isTunnelFolderName(const QByteArray &name)
{
    return name == "tunnel" || (name.startsWith("tunnel.") && name.size() > 7);
}

// A file name the folder can hold as it is.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

TunnelFolders::TunnelFolders(QString runtimeDir, Limit limit)
    : m_path(std::move(runtimeDir))
    , m_limit(limit)
{
}

bool TunnelFolders::openRuntime(QString *error)
{
    if (m_runtime.valid())
        return true;
    UniqueFd folder(::open(QFile::encodeName(m_path).constData(), folderFlags));
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0) {
        *error = QStringLiteral("the runtime folder %1 cannot be opened as a folder of its own (not through a "
                                "link): %2")
                     .arg(m_path, systemError(errno));
        return false;
    }
    if (info.st_uid != 0) {
        *error = QStringLiteral("the runtime folder %1 is not root's").arg(m_path);
        return false;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *error = QStringLiteral("the runtime folder %1 may be written by others than root (mode %2)")
                     .arg(m_path)
                     .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    m_device = info.st_dev;
    m_runtime = std::move(folder);
    return true;
}

bool TunnelFolders::removeAll(QString *error, int *removed)
{
    if (removed)
        *removed = 0;
    if (!openRuntime(error))
        return false;
    QList<QByteArray> names;
    UniqueFd duplicate(::fcntl(m_runtime.get(), F_DUPFD_CLOEXEC, 0));
    DIR *listing = duplicate.valid() ? ::fdopendir(duplicate.get()) : nullptr;
    if (!listing) {
        *error = QStringLiteral("cannot list the runtime folder %1: %2").arg(m_path, systemError(errno));
        return false;
    }
    duplicate.release();
    ::rewinddir(listing);
    while (const dirent *entry = ::readdir(listing)) {
        if (isTunnelFolderName(entry->d_name))
            names.append(entry->d_name);
    }
    ::closedir(listing);
    QStringList staying;
    for (const QByteArray &name : std::as_const(names)) {
        QString why;
        if (!removeFolderEntry(m_runtime.get(), m_device, QFile::decodeName(name), m_path, &why))
            staying.append(why);
        else if (removed)
            ++*removed;
    }
    if (!staying.isEmpty()) {
        *error = staying.join(QStringLiteral("; "));
        return false;
    }
    return true;
}

bool TunnelFolders::remove(const QString &name, QString *error)
{
    return openRuntime(error) && removeFolderEntry(m_runtime.get(), m_device, name, m_path, error);
}

UniqueFd TunnelFolders::open(const QString &name)
{
    QString error;
    if (!openRuntime(&error))
        return UniqueFd();
    return UniqueFd(::openat(m_runtime.get(), QFile::encodeName(name).constData(), folderFlags));
}

std::optional<TunnelFolders::Folder> TunnelFolders::make(const QList<QPair<QString, QByteArray>> &files, uid_t uid,
                                                         gid_t gid, QString *error)
{
    if (!openRuntime(error))
        return std::nullopt;
    // A start never reuses, nor runs beside, a folder of an earlier tunnel.
    if (QString staying; !removeAll(&staying)) {
        *error = QStringLiteral("the folder of an earlier tunnel cannot be removed: %1").arg(staying);
        return std::nullopt;
    }
    QByteArray name;
    for (int attempt = 0; attempt < 64 && name.isEmpty(); ++attempt) {
        const QByteArray candidate = "tunnel." + randomName(randomLetters);
        if (::mkdirat(m_runtime.get(), candidate.constData(), 0700) == 0)
            name = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (name.isEmpty()) {
        *error = QStringLiteral("cannot make the tunnel's folder in %1: %2").arg(m_path, systemError(errno));
        return std::nullopt;
    }
    Folder made{QFile::decodeName(name), m_path + QLatin1Char('/') + QFile::decodeName(name), {}};
    // From here on a failure takes the half-made folder away again.
    const auto failed = [&](const QString &why) -> std::optional<Folder> {
        *error = why;
        QString ignored;
        remove(made.name, &ignored);
        return std::nullopt;
    };
    UniqueFd folder(::openat(m_runtime.get(), name.constData(), folderFlags));
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0 || info.st_uid != 0 || info.st_dev != m_device
        || ::fchmod(folder.get(), 0700) != 0)
        return failed(QStringLiteral("cannot make the tunnel's folder %1: %2").arg(made.path, systemError(errno)));

    if (m_limit == Limit::tmpfs) {
        // On the folder just made, through its descriptor.
        const QByteArray target = "/proc/self/fd/" + QByteArray::number(folder.get());
        const QByteArray options = "size=" + QByteArray::number(sizeLimitBytes)
            + ",nr_inodes=" + QByteArray::number(entryLimit) + ",mode=0700";
        if (::mount("duvuzero-tunnel", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    options.constData())
            == 0) {
            folder.reset(::openat(m_runtime.get(), name.constData(), folderFlags));
            if (!folder.valid() || !isOwnTmpfs(folder.get(), m_device))
                return failed(QStringLiteral("cannot open the tmpfs of the tunnel's folder %1").arg(made.path));
        } else {
            made.note = QStringLiteral("the tunnel's folder has no size limit: cannot mount a tmpfs on it (%1)")
                            .arg(systemError(errno));
        }
    }
    if (!fill(folder.get(), files, uid, gid, error))
        return failed(*error);
    // The hand-over comes last: until now the tunnel user could not enter.
    if (::fchmod(folder.get(), 0700) != 0 || ::fchown(folder.get(), uid, gid) != 0)
        return failed(QStringLiteral("cannot hand the tunnel's folder to the tunnel user: %1").arg(systemError(errno)));
    return made;
}

bool TunnelFolders::fill(int folder, const QList<QPair<QString, QByteArray>> &files, uid_t uid, gid_t gid,
                         QString *error) const
{
    for (const auto &[name, content] : files) {
        if (!isPlainName(name)) {
            *error = QStringLiteral("cannot write %1 for the tunnel: not a plain file name").arg(name);
            return false;
        }
        UniqueFd file(::openat(folder, QFile::encodeName(name).constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid() || !writeAll(file.get(), content) || ::fchown(file.get(), uid, gid) != 0
            || ::close(file.release()) != 0) {
            *error = QStringLiteral("cannot write %1 for the tunnel: %2").arg(name, systemError(errno));
            return false;
        }
    }
    return true;
}

} // namespace duvuzero
