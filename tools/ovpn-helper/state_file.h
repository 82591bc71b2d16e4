#pragma once
// The supervisor holds openvpn's management interface for the tunnel's whole
// life, so "status" cannot ask openvpn itself: the supervisor writes what it
// learns (openvpn's state, and whether a password prompt is unanswered) to
// a file in the runtime folder, replaced whole at every change.
#include "management.h"
#include "runtime_dir.h"

#include <optional>

namespace qimovpn {

bool writeTunnelState(const RuntimeDir &dir, const TunnelState &state);
// None when there is no such file or it cannot be read.
std::optional<TunnelState> readTunnelState(const RuntimeDir &dir);

} // namespace qimovpn
