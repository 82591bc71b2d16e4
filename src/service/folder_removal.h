#pragma once
// Removal of a folder whose content another user owns (the tunnel user's
// folder), by descriptors alone: every entry is removed relative to a
// folder opened with O_NOFOLLOW, a link is removed as a link, removal
// descends only into real folders on the same file system, never deeper
// than maxDepth, and a tmpfs of the service's on the folder comes off first.
// Renaming folders and links about while it runs (renameat2 with
// RENAME_EXCHANGE) cannot make it remove anything outside the folder.
#include <QString>

#include <sys/types.h>

namespace duvuzero {

namespace folderremoval {
// How deep removal follows folders in folders.
constexpr int maxDepth = 64;
// The most entries one removal takes: a program that keeps adding entries
// cannot keep it busy for ever.
constexpr qint64 maxEntries = 1 << 20;
} // namespace folderremoval

// Removes `name` in the open folder `parent` (on the device `parentDevice`),
// whatever it is: a folder with all it holds, a link or a file as itself.
// A folder with a file system of its own mounted on it is unmounted first
// when that is a tmpfs (the service's); any other mount refuses. True also
// when there was nothing to remove; false with `error` naming what stays.
// `shownParent` is the parent's path, for the error text only.
bool removeFolderEntry(int parent, dev_t parentDevice, const QString &name, const QString &shownParent,
                       QString *error);

// Whether the open folder `fd` is the root of a tmpfs other than the
// device `parentDevice`: a tunnel's size-limited folder.
bool isOwnTmpfs(int fd, dev_t parentDevice);

} // namespace duvuzero
