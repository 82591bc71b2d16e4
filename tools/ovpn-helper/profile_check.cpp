#include "profile_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <string_view>
#include <vector>

namespace qimovpn {

namespace {

// Client directives that neither run nor load anything.
constexpr std::array allowedDirectives = {
    "allow-compression", "auth", "auth-nocache", "auth-user-pass", "cipher", "client", "comp-lzo", "compress",
    "connect-retry", "connect-retry-max", "connect-timeout", "data-ciphers", "data-ciphers-fallback", "dev",
    "dev-type", "dhcp-option", "explicit-exit-notify", "float", "fragment", "hand-window", "keepalive",
    "key-direction", "link-mtu", "mssfix", "mute", "mute-replay-warnings", "ncp-ciphers", "nobind", "persist-key",
    "persist-tun", "ping", "ping-exit", "ping-restart", "port", "proto", "pull", "pull-filter", "push-peer-info",
    "rcvbuf", "redirect-gateway", "remote", "remote-cert-eku", "remote-cert-ku", "remote-cert-tls", "remote-random",
    "reneg-bytes", "reneg-pkts", "reneg-sec", "replay-window", "resolv-retry", "route", "route-delay",
    "route-ipv6", "route-metric", "route-nopull", "rport", "server-poll-timeout", "sndbuf", "tls-cert-profile",
    "tls-cipher", "tls-ciphersuites", "tls-client", "tls-groups", "tls-version-max", "tls-version-min",
    "topology", "tran-window", "tun-mtu", "txqueuelen", "verb", "verify-x509-name"};

// Key material: accepted only inline, as a block or with the "[inline]" argument.
constexpr std::array inlineOnly = {"ca", "cert", "extra-certs", "key", "peer-fingerprint", "tls-auth", "tls-crypt",
                                   "tls-crypt-v2"};

constexpr std::size_t maxLineLength = 255;

template<size_t N>
bool listed(const std::array<const char *, N> &list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// White space as openvpn's parser skips it: the C locale's, form feed and
// vertical tab included.
constexpr const char *whiteSpace = " \t\n\v\f\r";

std::string trimmed(const std::string &line)
{
    const auto first = line.find_first_not_of(whiteSpace);
    if (first == std::string::npos)
        return {};
    const auto last = line.find_last_not_of(whiteSpace);
    return line.substr(first, last - first + 1);
}

std::string_view withoutLeadingSpace(std::string_view line)
{
    const auto first = line.find_first_not_of(whiteSpace);
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

std::vector<std::string> words(const std::string &line)
{
    std::istringstream stream(line);
    std::vector<std::string> out;
    for (std::string word; stream >> word;)
        out.push_back(word);
    return out;
}

// A directive's name as the message may show it: printable and short.
std::string shown(std::string name)
{
    if (name.size() > 40)
        name = name.substr(0, 40) + "...";
    for (char &c : name)
        if (!std::isprint(static_cast<unsigned char>(c)))
            c = '?';
    return name;
}

ProfileCheck refused(const std::string &message)
{
    return ProfileCheck{false, message, false};
}

} // namespace

ProfileCheck checkProfile(const std::string &text)
{
    if (text.find('\0') != std::string::npos)
        return refused("The profile is not text");
    ProfileCheck result;
    bool hasRemote = false;
    bool anyDirective = false;
    std::string openBlock;
    std::istringstream lines(text);
    for (std::string raw; std::getline(lines, raw);) {
        // openvpn reads a profile in pieces of 255 bytes: a longer line would
        // be read as several, and fails its own check anyway.
        if (raw.size() >= maxLineLength)
            return refused("The profile has a line longer than openvpn reads");
        if (!openBlock.empty()) {
            // As openvpn reads it: the block ends at the first line that,
            // after leading white space, starts with the closing tag; the rest
            // of that line is ignored, and the lines after it are directives.
            if (withoutLeadingSpace(raw).rfind("</" + openBlock + ">", 0) == 0)
                openBlock.clear();
            continue;
        }
        const std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        anyDirective = true;
        if (line.front() == '<') {
            const std::string name = line.size() > 2 && line.back() == '>' ? line.substr(1, line.size() - 2) : line;
            if (!listed(inlineOnly, name))
                return refused("The profile holds a block that is not allowed: " + shown(name));
            openBlock = name;
            continue;
        }
        const std::vector<std::string> parts = words(line);
        std::string name = parts.front();
        // openvpn also takes "--name" inside a profile.
        if (name.rfind("--", 0) == 0)
            name.erase(0, 2);
        if (listed(inlineOnly, name)) {
            if (parts.size() < 2 || parts[1] != "[inline]")
                return refused("The profile names a file for " + shown(name) + "; only inline keys are allowed");
            continue;
        }
        if (!listed(allowedDirectives, name))
            return refused("The profile holds a directive that is not allowed: " + shown(name));
        if (name == "auth-user-pass") {
            if (parts.size() > 1)
                return refused("The profile names a file for auth-user-pass; credentials come from the client");
            result.needsCredentials = true;
        }
        if (name == "remote")
            hasRemote = true;
    }
    if (!anyDirective)
        return refused("The profile is empty");
    if (!openBlock.empty())
        return refused("The profile leaves a block open: " + shown(openBlock));
    if (!hasRemote)
        return refused("The profile is not an OpenVPN client profile: it names no remote");
    result.accepted = true;
    return result;
}

} // namespace qimovpn
