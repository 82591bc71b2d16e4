#include "control/runtime_folder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace duvuzero {

QString runtimeBase()
{
    const QString set = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!set.isEmpty())
        return set;
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

std::optional<QString> privateRuntimeFolder(const QString &base, uid_t owner, QString *why)
{
    const auto refuse = [why](const QString &reason) -> std::optional<QString> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (base.isEmpty())
        return refuse(QStringLiteral("no runtime folder"));
    const QString folder = QDir(base).filePath(QStringLiteral("duvuzero"));
    const QByteArray path = QFile::encodeName(folder);
    // The base may be missing when $XDG_RUNTIME_DIR names a folder not made
    // yet; made here, it is as private as a runtime folder must be.
    if (!QFileInfo::exists(base) && QDir().mkpath(base))
        ::chmod(QFile::encodeName(base).constData(), 0700);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(QStringLiteral("cannot create %1").arg(folder));
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return refuse(QStringLiteral("cannot read %1").arg(folder));
    if (!S_ISDIR(info.st_mode))
        return refuse(QStringLiteral("%1 is not a folder").arg(folder));
    if (info.st_uid != owner)
        return refuse(QStringLiteral("%1 belongs to another user").arg(folder));
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return refuse(QStringLiteral("cannot close %1 to other users").arg(folder));
    return folder;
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
    const std::optional<QString> folder = privateRuntimeFolder(runtimeBase(), ::getuid(), why);
    if (!folder)
        return std::nullopt;
    return controlSocketPath(*folder);
}

} // namespace duvuzero
