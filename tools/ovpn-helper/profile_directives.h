#pragma once
// The judgement of one profile directive: kept for openvpn, left out of the
// copy (a Windows-only directive openvpn on Linux has no use for), or the
// reason the whole profile is refused.
#include <string>
#include <vector>

namespace qimovpn {

struct Directive {
    // Without openvpn's optional leading "--" and without a "setenv opt"
    // prefix, which only turns openvpn's error for an unknown name into a
    // warning and changes nothing about what the directive does.
    std::string name;
    std::vector<std::string> arguments;
};

// The directive a line's words stand for; `words` is not empty.
Directive directiveOf(const std::vector<std::string> &words);

enum class Treatment { keep, leaveOut, refuse };

struct Verdict {
    Treatment treatment = Treatment::keep;
    // Why it is refused; names the directive, never its value.
    std::string message;
};

Verdict judge(const Directive &directive);

// Key material openvpn reads from a file unless it is given inline, as a
// "<name>" block.
bool keyMaterial(const std::string &name);
// Blocks a profile may hold: key material, fingerprints and <connection>.
bool allowedBlock(const std::string &name);
// Directives that pin the server's certificate, so a client that holds one
// cannot be fooled by another client's certificate from the same CA.
bool pinsServerCertificate(const std::string &name);

// What the log says when a directive is left out of the copy.
std::string leftOutNote(const std::string &name, int lineNumber);

} // namespace qimovpn
