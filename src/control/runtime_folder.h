#pragma once
// The client's folder in the user's runtime folder ($XDG_RUNTIME_DIR/duvuzero):
// the instance lock and the control socket live there. It must be a real
// folder (no link) owned by this user and closed to everyone else; a folder
// of ours with looser rights is closed again, one of another user refused.
#include <QString>

#include <optional>
#include <sys/types.h>

namespace duvuzero {

// The runtime base: $XDG_RUNTIME_DIR when set, else Qt's fallback for this user.
QString runtimeBase();

// The checked folder, created 0700 when missing; none (with `why` set) when
// it cannot be made safe. `owner` is the user it must belong to.
std::optional<QString> privateRuntimeFolder(const QString &base, uid_t owner, QString *why = nullptr);

// Where the running client listens, and the lock the running client holds.
QString controlSocketPath(const QString &folder);
QString instanceLockPath(const QString &folder);

// The control socket of this user's client, or none when the folder is unsafe.
std::optional<QString> userControlSocket(QString *why = nullptr);

} // namespace duvuzero
