/*
 * Reads the peer's uid from the kernel and compares it with this process's real uid; a failed
 * lookup counts as a different user.
 */
#include "control/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace duvuzero {

std::optional<uid_t> peerUser(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return std::nullopt;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // A short result is refused too: a uid left at zero would read as root.
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool peerIsSameUser(qintptr socketDescriptor)
{
    const std::optional<uid_t> user = peerUser(socketDescriptor);
    return user && *user == ::getuid();
}

} // namespace duvuzero
