#pragma once
// The check a profile from the network passes before openvpn sees it: only
// directives a client needs, none that names a script, a plugin, a program
// or a file to read or write with the helper's privileges.
#include <string>

namespace qimovpn {

struct ProfileCheck {
    bool accepted = false;
    // Why not; names a refused directive, never its value.
    std::string message;
    // The profile asks for a user name and password (a bare auth-user-pass).
    bool needsCredentials = false;
};

ProfileCheck checkProfile(const std::string &text);

} // namespace qimovpn
