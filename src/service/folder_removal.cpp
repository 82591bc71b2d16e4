// Removal of a folder another user owns, by descriptors alone.
#include "service/folder_removal.h"

#include "service/folder_files.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace duvuzero {

namespace {

using folderremoval::maxDepth;
using folderremoval::maxEntries;

// How often one entry is tried again when it changed under the removal
// (a folder swapped for a link, a folder filled again).
constexpr int attemptsPerEntry = 8;
// tmpfs mounted on tmpfs on one folder, at most.
constexpr int maxLayers = 8;

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

struct Removal {
    dev_t device;
    qint64 entriesLeft = maxEntries;
    QString error;

    bool fail(const QString &shown, const QString &why)
    {
        // A path through deep folders is cut in the middle: its ends say where.
        constexpr qsizetype shownLength = 240;
        const QString cut = shown.size() <= shownLength
            ? shown
            : shown.left(shownLength - 40) + QStringLiteral("...") + shown.right(40);
        error = QStringLiteral("cannot remove %1: %2").arg(cut, why);
        return false;
    }
};

bool clearFolder(int fd, const QString &shown, int depth, Removal &removal);

// Removes `name` of the open folder `parent`: a link or a file as itself
// (unlinkat never follows a link), a folder after its content. Whatever
// the name stands for by then is what goes: a folder is opened with
// O_NOFOLLOW, so a link swapped in for it is never entered.
bool removeEntry(int parent, const char *name, const QString &shown, int depth, Removal &removal)
{
    for (int attempt = 0; attempt < attemptsPerEntry; ++attempt) {
        if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
            return true;
        if (errno != EISDIR)
            return removal.fail(shown, systemError(errno));
        UniqueFd folder(::openat(parent, name, folderFlags));
        if (!folder.valid()) {
            if (errno == ENOENT)
                return true;
            // A link or a file took the folder's place: unlinked as such next.
            if (errno == ELOOP || errno == ENOTDIR)
                continue;
            return removal.fail(shown, systemError(errno));
        }
        struct stat info {};
        if (::fstat(folder.get(), &info) != 0)
            return removal.fail(shown, systemError(errno));
        if (info.st_dev != removal.device)
            return removal.fail(shown, QStringLiteral("another file system is mounted there"));
        if (depth >= maxDepth)
            return removal.fail(shown, QStringLiteral("it holds folders nested deeper than %1").arg(maxDepth));
        if (!clearFolder(folder.get(), shown, depth + 1, removal))
            return false;
        folder.reset();
        if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
            return true;
        // Swapped for a link or another folder, or filled again: once more.
        if (errno != ENOTDIR && errno != ENOTEMPTY && errno != EEXIST)
            return removal.fail(shown, systemError(errno));
    }
    return removal.fail(shown, QStringLiteral("it keeps changing while it is removed"));
}

// Removes everything in the open folder `fd`.
bool clearFolder(int fd, const QString &shown, int depth, Removal &removal)
{
    // The listing reads a duplicate of the folder's descriptor; the
    // removals go relative to the folder itself.
    UniqueFd duplicate(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    DIR *listing = duplicate.valid() ? ::fdopendir(duplicate.get()) : nullptr;
    if (!listing)
        return removal.fail(shown, systemError(errno));
    duplicate.release();
    ::rewinddir(listing);
    bool removed = true;
    while (removed) {
        errno = 0;
        const dirent *entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0)
                removed = removal.fail(shown, systemError(errno));
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (--removal.entriesLeft < 0) {
            removed = removal.fail(shown, QStringLiteral("it holds more entries than a removal takes"));
            break;
        }
        removed = removeEntry(fd, entry->d_name, shown + QLatin1Char('/') + QFile::decodeName(entry->d_name), depth,
                              removal);
    }
    ::closedir(listing);
    return removed;
}

// Unmounts the service's tmpfs on the folder `name` of `parent`, layer by
// layer, until the folder is the one on the parent's file system.
bool unmountOwnTmpfs(int parent, const char *name, const QString &shown, Removal &removal)
{
    for (int layer = 0; layer < maxLayers; ++layer) {
        const UniqueFd folder(::openat(parent, name, folderFlags));
        struct stat info {};
        // What is not a folder (any more) is the removal's to handle.
        if (!folder.valid() || ::fstat(folder.get(), &info) != 0 || info.st_dev == removal.device)
            return true;
        if (!isOwnTmpfs(folder.get(), removal.device))
            return removal.fail(shown, QStringLiteral("a file system that is not the service's is mounted there"));
        // Through the descriptor: exactly the file system just checked.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(folder.get());
        if (::umount2(self.constData(), MNT_DETACH) != 0)
            return removal.fail(shown, QStringLiteral("cannot unmount its tmpfs: %1").arg(systemError(errno)));
    }
    return removal.fail(shown, QStringLiteral("more than %1 file systems are mounted there").arg(maxLayers));
}

} // namespace

bool isOwnTmpfs(int fd, dev_t parentDevice)
{
    struct stat info {};
    struct statfs fileSystem {};
    return ::fstat(fd, &info) == 0 && info.st_dev != parentDevice && ::fstatfs(fd, &fileSystem) == 0
        && fileSystem.f_type == TMPFS_MAGIC;
}

bool removeFolderEntry(int parent, dev_t parentDevice, const QString &name, const QString &shownParent,
                       QString *error)
{
    const QByteArray encoded = QFile::encodeName(name);
    const QString shown = shownParent + QLatin1Char('/') + name;
    Removal removal{parentDevice, maxEntries, {}};
    bool removed = unmountOwnTmpfs(parent, encoded.constData(), shown, removal);
    if (removed) {
        // Taken back from the tunnel user first: a program of its that still
        // runs can add nothing at the top and rename nothing there.
        const UniqueFd folder(::openat(parent, encoded.constData(), folderFlags));
        struct stat info {};
        if (folder.valid() && ::fstat(folder.get(), &info) == 0 && info.st_dev == parentDevice) {
            [[maybe_unused]] const int owned = ::fchown(folder.get(), 0, 0);
            ::fchmod(folder.get(), 0700);
        }
        removed = removeEntry(parent, encoded.constData(), shown, 0, removal);
    }
    if (!removed)
        *error = removal.error;
    return removed;
}

} // namespace duvuzero
