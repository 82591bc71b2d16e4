#pragma once
// The client's runtime folder: $XDG_RUNTIME_DIR/duvuzero, or duvuzero-{uid}
// in the temporary folder when that variable is unset, empty or not an
// absolute path. The instance lock and the control socket live there. It
// must be a real folder (no link) owned by this user and closed to everyone
// else; a folder of ours with looser rights is closed again, one of another
// user refused.
#include <QString>

#include <optional>
#include <sys/types.h>

namespace duvuzero {

// Where the folder is, by the rules above; nothing is created.
QString runtimeFolderPath();

// `folder` checked, created 0700 (with any missing folder above it, also
// 0700) when missing; none (with `why` set) when it cannot be made safe.
// `owner` is the user it must belong to.
std::optional<QString> privateRuntimeFolder(const QString &folder, uid_t owner, QString *why = nullptr);

// This user's runtime folder, checked as above.
std::optional<QString> userRuntimeFolder(QString *why = nullptr);

// Where the running client listens, and the lock the running client holds.
QString controlSocketPath(const QString &folder);
QString instanceLockPath(const QString &folder);

// The control socket of this user's client, or none when the folder is unsafe.
std::optional<QString> userControlSocket(QString *why = nullptr);

} // namespace duvuzero
