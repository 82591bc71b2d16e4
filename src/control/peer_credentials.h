#pragma once
// The user at the other end of a connected local socket, from the kernel
// (SO_PEERCRED): what the peer says about itself is never trusted.
#include <QtGlobal>

#include <optional>
#include <sys/types.h>

namespace duvuzero {

std::optional<uid_t> peerUser(qintptr socketDescriptor);

// True when the peer is this process's own user.
bool peerIsSameUser(qintptr socketDescriptor);

} // namespace duvuzero
