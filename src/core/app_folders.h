#pragma once
// Where the client keeps its files on a freedesktop system:
// - data (what the client unpacks and writes for its tunnels, and the key
//   that seals the secret preferences): $XDG_DATA_HOME/duvuzero, by default
//   ~/.local/share/duvuzero;
// - config (the preferences store): $XDG_CONFIG_HOME/duvuzero, by default
//   ~/.config/duvuzero;
// - runtime (sockets and files that end with the session): see
//   control/runtime_folder.h.
// An XDG variable that is unset, empty or not an absolute path counts as
// unset, as the base directory rules ask. DUVUZERO_DATA_DIR and
// DUVUZERO_CONFIG_DIR name the client's own data and config folders directly.
#include "core/owner_only_path.h"

#include <QString>

namespace duvuzero {

// Only the paths: nothing is created. Empty when no home folder is known.
QString appDataDir();
QString appConfigDir();

// The base folders the XDG variables name, or their defaults under the
// home folder; empty when no home folder is known.
QString xdgDataHome();
QString xdgConfigHome();

} // namespace duvuzero
