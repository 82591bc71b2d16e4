#pragma once
// Where the client keeps its files on a freedesktop system:
// - data (what the client unpacks and writes for its tunnels, and the key
//   that seals the secret preferences): $XDG_DATA_HOME/duvuzero, by default
//   ~/.local/share/duvuzero;
// - config (the preferences store): $XDG_CONFIG_HOME/duvuzero, by default
//   ~/.config/duvuzero;
// - runtime (sockets and files that end with the session):
//   $XDG_RUNTIME_DIR/duvuzero, else duvuzero-{uid} in the temporary folder.
// An XDG variable that is unset, empty or not an absolute path counts as
// unset, as the base directory rules ask. DUVUZERO_DATA_DIR and
// DUVUZERO_CONFIG_DIR name the client's own data and config folders directly.
#include <QString>

namespace duvuzero {

// Only the paths: nothing is created. Empty when no home folder is known.
QString appDataDir();
QString appConfigDir();

// The base folders the XDG variables name, or their defaults under the
// home folder; empty when no home folder is known.
QString xdgDataHome();
QString xdgConfigHome();

// Creates `dir` with every missing folder above it, each made owner-only
// (0700), as the base directory rules ask; folders already there are left
// as they are. Whether `dir` is a folder afterwards.
bool makeOwnerOnlyPath(const QString &dir);

// The runtime folder, created owner-only (0700) when missing. An existing
// one must be a real folder of this user (never a link); one open to others
// is closed. Empty, and logged, when no such folder can be had.
QString appRuntimeDir();

} // namespace duvuzero
