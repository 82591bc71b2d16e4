#pragma once
// The check a profile from the network passes before openvpn sees it: only
// directives a client needs, none that names a script, a plugin, a program
// or a file to read or write with the helper's privileges, and none that
// turns encryption off. What passes becomes the checked copy openvpn reads.
#include <string>
#include <vector>

namespace qimovpn {

struct ProfileCheck {
    bool accepted = false;
    // Why not; names a refused directive, never its value.
    std::string message;
    // The profile asks for a user name and password (a bare auth-user-pass).
    bool needsCredentials = false;
    // What openvpn reads when accepted: the profile without a byte-order
    // mark and without Windows-only directives, and with
    // "remote-cert-tls server" first when it pins nothing about the
    // server's certificate (its own remote-cert-ku or -eku still win).
    std::string checkedProfile;
    // One line for the tunnel's log per change made in the copy.
    std::vector<std::string> notes;
};

ProfileCheck checkProfile(const std::string &text);

// The notes as the head of the tunnel's log, one line each.
std::string profileNotes(const ProfileCheck &check);

} // namespace qimovpn
