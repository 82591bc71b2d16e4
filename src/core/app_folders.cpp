/*
 * Derives the data and config folders from the environment. The client's own variable wins, then
 * the XDG base folder, then a default under the home folder. An empty string stands for "unknown"
 * and is passed up through each step, never joined with a name.
 */
#include "core/app_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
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
    // Joining onto an empty home would give "/.config", a folder at the root.
    return home.isEmpty() ? QString() : home + QLatin1Char('/') + fallback;
}

QString appFolder(const char *override, const QString &base)
{
    const QString named = qEnvironmentVariable(override);
    // The override is the folder itself: "/srv/x" stays "/srv/x", with no appName added, and
    // `base` is not used.
    if (!named.isEmpty())
        return QDir::cleanPath(named);
    return base.isEmpty() ? QString() : base + QLatin1Char('/') + appName;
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

} // namespace duvuzero
