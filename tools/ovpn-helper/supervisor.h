#pragma once
// "connect": checks the system and the profile, then forks a supervisor that
// starts openvpn as its own child, hands it the credentials through the
// management interface, and stays with it until it ends. The command itself
// returns once openvpn is under way, so the tunnel outlives whoever asked.
#include "helper_output.h"

#include <optional>
#include <string>

namespace qimovpn {

struct ConnectRequest {
    std::string profilePath;
    std::string username;
    // Never taken from a command line by the client; see main.cpp.
    std::string password;
};

Json connectTunnel(ConnectRequest request);

} // namespace qimovpn
