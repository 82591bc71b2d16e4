/*
 * Chooses the runtime folder, creates and checks it, and derives the socket and lock paths from
 * it. The order of the checks matters: type and owner are settled before the mode is changed, so
 * chmod runs only on a real folder of the expected user. The path helpers merely join names and
 * check nothing.
 */
#include "control/runtime_folder.h"

#include "core/owner_only_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace duvuzero {

QString runtimeFolderPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime))
        return QDir::cleanPath(runtime) + QStringLiteral("/duvuzero");
    // The temporary folder is shared between users, so the uid keeps their folders apart.
    return QDir::tempPath() + QStringLiteral("/duvuzero-%1").arg(::geteuid());
}

std::optional<QString> privateRuntimeFolder(const QString &folder, uid_t owner, QString *why)
{
    const auto refuse = [why](const QString &reason) -> std::optional<QString> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (folder.isEmpty())
        return refuse(QStringLiteral("no runtime folder"));
    const QByteArray path = QFile::encodeName(folder);
    // EEXIST is no failure: the checks below decide whether what is already there will do.
    if (!makeOwnerOnlyPath(QFileInfo(folder).absolutePath())
        || (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST))
        return refuse(QStringLiteral("cannot create %1").arg(folder));
    struct stat info {};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test.
    if (::lstat(path.constData(), &info) != 0)
        return refuse(QStringLiteral("cannot read %1").arg(folder));
    if (!S_ISDIR(info.st_mode))
        return refuse(QStringLiteral("%1 is not a folder").arg(folder));
    if (info.st_uid != owner)
        return refuse(QStringLiteral("%1 belongs to another user").arg(folder));
    // Any group or other bit triggers the chmod: 0755 & 077 is 055, while 0700 gives 0 and is left
    // alone.
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return refuse(QStringLiteral("cannot close %1 to other users").arg(folder));
    return folder;
}

std::optional<QString> userRuntimeFolder(QString *why)
{
    return privateRuntimeFolder(runtimeFolderPath(), ::geteuid(), why);
}

QString controlSocketPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("control"));
}

QString instanceLockPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("instance.lock"));
}

std::optional<QString> userControlSocket(QString *why)
{
    const std::optional<QString> folder = userRuntimeFolder(why);
    if (!folder)
        return std::nullopt;
    return controlSocketPath(*folder);
}

} // namespace duvuzero
