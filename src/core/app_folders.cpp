#include "core/app_folders.h"

#include "core/debug_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace duvuzero {

namespace {

const QString appName = QStringLiteral("duvuzero");

QString homeDir()
{
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        return QDir::cleanPath(home);
    // No usable HOME: the account's own entry, never the root folder.
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return QDir::cleanPath(QFile::decodeName(entry->pw_dir));
    return {};
}

// An absolute path from `variable`, else `fallback` under the home folder.
QString baseFolder(const char *variable, const QString &fallback)
{
    const QString named = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(named))
        return QDir::cleanPath(named);
    const QString home = homeDir();
    return home.isEmpty() ? QString() : home + QLatin1Char('/') + fallback;
}

QString appFolder(const char *override, const QString &base)
{
    const QString named = qEnvironmentVariable(override);
    if (!named.isEmpty())
        return QDir::cleanPath(named);
    return base.isEmpty() ? QString() : base + QLatin1Char('/') + appName;
}

// Makes `path` a folder of this user that nobody else can enter; why not
// when that fails.
QString ownPrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // The base folder is normally the session's; it is made when missing.
    if (!makeOwnerOnlyPath(QFileInfo(path).absolutePath())
        || (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST))
        return QStringLiteral("cannot be created");
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QStringLiteral("is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user");
    if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        return QStringLiteral("cannot be made owner-only");
    return {};
}

} // namespace

QString xdgDataHome()
{
    return baseFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString xdgConfigHome()
{
    return baseFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString appDataDir()
{
    return appFolder("DUVUZERO_DATA_DIR", xdgDataHome());
}

QString appConfigDir()
{
    return appFolder("DUVUZERO_CONFIG_DIR", xdgConfigHome());
}

bool makeOwnerOnlyPath(const QString &dir)
{
    const QFileInfo info(dir);
    if (info.isDir())
        return true;
    if (dir.isEmpty() || info.exists() || info.isSymLink())
        return false;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !makeOwnerOnlyPath(parent))
        return false;
    return (::mkdir(QFile::encodeName(dir).constData(), 0700) == 0 || errno == EEXIST) && QFileInfo(dir).isDir();
}

QString appRuntimeDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString path = QDir::isAbsolutePath(runtime)
                             ? QDir::cleanPath(runtime) + QLatin1Char('/') + appName
                             : QDir::tempPath() + QStringLiteral("/%1-%2").arg(appName).arg(::geteuid());
    const QString fault = ownPrivateFolder(path);
    if (fault.isEmpty())
        return path;
    debugLog(QStringLiteral("Folders: runtime folder %1 %2").arg(path, fault));
    return {};
}

} // namespace duvuzero
