// The check of a program before the service runs it with capabilities.
#include "service/trusted_program.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace duvuzero {

namespace {

// Why `path` (a file or a folder) could be changed by a user other than root.
QString writableByOthers(const QString &path, const struct stat &info, bool folder)
{
    if (info.st_uid != 0)
        return QStringLiteral("%1 is owned by uid %2, not root").arg(path).arg(info.st_uid);
    const bool othersWrite = info.st_mode & (S_IWGRP | S_IWOTH);
    if (othersWrite && !(folder && (info.st_mode & S_ISVTX)))
        return QStringLiteral("%1 is writable by users other than root").arg(path);
    return {};
}

} // namespace

QString untrustedProgramReason(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QStringLiteral("no absolute program path is configured");
    // The real file, with every link on the way resolved, is what runs.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return QStringLiteral("%1 does not exist").arg(path);
    struct stat info {};
    if (::stat(real.toLocal8Bit().constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(real);
    if (!(info.st_mode & S_IXUSR))
        return QStringLiteral("%1 is not executable").arg(real);
    if (QString reason = writableByOthers(real, info, false); !reason.isEmpty())
        return reason;
    for (QString folder = QFileInfo(real).path();; folder = QFileInfo(folder).path()) {
        if (::stat(folder.toLocal8Bit().constData(), &info) != 0)
            return QStringLiteral("cannot inspect %1").arg(folder);
        if (QString reason = writableByOthers(folder, info, true); !reason.isEmpty())
            return reason;
        if (folder == QLatin1String("/"))
            return {};
    }
}

} // namespace duvuzero
