#pragma once
// "connect": checks the system and the profile, then forks a supervisor that
// starts openvpn as its own child, hands it the credentials through the
// management interface whenever openvpn asks for them, and stays with it
// until it ends (openvpn_session.h). The command itself returns once openvpn
// is under way, so the tunnel outlives whoever asked.
#include "helper_output.h"

#include <optional>
#include <string>

namespace qimovpn {

struct ConnectRequest {
    std::string profilePath;
    // Used only when the profile asks for credentials (auth-user-pass).
    std::string username;
    // Read from standard input, never from a command line; see main.cpp.
    std::string password;
};

Json connectTunnel(ConnectRequest request);

} // namespace qimovpn
