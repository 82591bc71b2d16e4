#pragma once
// Makes a folder with every missing folder above it, each owner-only (0700),
// as the base directory rules ask; folders already there are left as they
// are. Header-only, so the small control library can use it without the core.
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <sys/stat.h>

namespace duvuzero {

// Whether `dir` is a folder afterwards. A link or a file in the way fails.
inline bool makeOwnerOnlyPath(const QString &dir)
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

} // namespace duvuzero
