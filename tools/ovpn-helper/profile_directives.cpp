#include "profile_directives.h"

#include "profile_words.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <string_view>

namespace qimovpn {

namespace {

// Client directives that neither run nor load anything, and old or
// harmless ones that real profiles carry (openvpn ignores some of them
// with a warning).
constexpr std::array allowedDirectives = {
    "allow-compression", "auth", "auth-nocache", "block-ipv6", "cipher", "client", "comp-lzo", "compress",
    "connect-retry", "connect-retry-max", "connect-timeout", "data-ciphers", "data-ciphers-fallback", "dev",
    "dev-type", "dhcp-option", "explicit-exit-notify", "fast-io", "float", "fragment", "hand-window", "inactive",
    "keepalive", "key-direction", "link-mtu", "max-routes", "mssfix", "mtu-disc", "mute", "mute-replay-warnings",
    "ncp-ciphers", "nobind", "ns-cert-type", "persist-key", "persist-remote-ip", "persist-tun", "ping", "ping-exit",
    "ping-restart", "ping-timer-rem", "port", "proto", "pull", "pull-filter", "push-peer-info", "rcvbuf",
    "redirect-gateway", "remote", "remote-cert-eku", "remote-cert-ku", "remote-cert-tls", "remote-random",
    "remote-random-hostname", "reneg-bytes", "reneg-pkts", "reneg-sec", "replay-window", "resolv-retry", "route",
    "route-delay", "route-ipv6", "route-metric", "route-nopull", "rport", "server-poll-timeout", "sndbuf",
    "tls-cert-profile", "tls-cipher", "tls-ciphersuites", "tls-client", "tls-groups", "tls-timeout",
    "tls-version-max", "tls-version-min", "topology", "tran-window", "tun-ipv6", "tun-mtu", "tun-mtu-extra",
    "txqueuelen", "verb", "verify-x509-name"};

// Key material: accepted only inline, as a block, optionally announced by
// a "name [inline]" line before it.
constexpr std::array keyMaterialNames = {"ca",  "cert",   "crl-verify", "extra-certs", "key",
                                         "pkcs12", "tls-auth", "tls-crypt", "tls-crypt-v2"};

// Windows-only directives that Windows profiles carry; openvpn on Linux has
// no use for them and refuses most of them as unknown.
constexpr std::array windowsOnly = {"block-outside-dns", "register-dns", "route-method", "windows-driver"};

// The only variables "setenv" may set: both are read by other clients and
// mean nothing to openvpn here. Any other could reach a program openvpn runs.
constexpr std::array harmlessVariables = {"CLIENT_CERT", "FORWARD_COMPATIBLE"};

constexpr std::array pins = {"ns-cert-type", "peer-fingerprint", "remote-cert-tls", "verify-x509-name"};

template<size_t N>
bool listed(const std::array<const char *, N> &list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool isNone(const std::string &word)
{
    std::string value = word;
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value == "none";
}

// A colon-separated cipher list that offers no encryption among its choices;
// "?" marks an optional entry.
bool listsNone(const std::string &list)
{
    std::istringstream entries(list);
    for (std::string entry; std::getline(entries, entry, ':');) {
        if (!entry.empty() && entry.front() == '?')
            entry.erase(0, 1);
        if (isNone(entry))
            return true;
    }
    return false;
}

bool anyArgument(const Directive &directive, bool (*test)(const std::string &))
{
    return std::any_of(directive.arguments.begin(), directive.arguments.end(), test);
}

bool oneOf(const Directive &directive, std::initializer_list<std::string_view> values)
{
    return directive.arguments.size() == 1
        && std::find(values.begin(), values.end(), directive.arguments.front()) != values.end();
}

Verdict refusal(const std::string &message)
{
    return Verdict{Treatment::refuse, message};
}

Verdict notAllowed(const std::string &name)
{
    return refusal("The profile holds a directive that is not allowed: " + shown(name));
}

Verdict judgeAllowed(const Directive &directive)
{
    const std::string &name = directive.name;
    if (name == "cipher" && anyArgument(directive, isNone))
        return refusal("The profile turns off encryption: cipher none");
    if (name == "data-ciphers-fallback" && anyArgument(directive, isNone))
        return refusal("The profile turns off encryption: data-ciphers-fallback none");
    if ((name == "data-ciphers" || name == "ncp-ciphers") && anyArgument(directive, listsNone))
        return refusal("The profile allows a tunnel without encryption: " + name + " lists none");
    if (name == "auth" && anyArgument(directive, isNone))
        return refusal("The profile turns off the authentication of packets: auth none");
    return {};
}

} // namespace

Directive directiveOf(const std::vector<std::string> &words)
{
    auto word = words.begin();
    std::string name = *word;
    if (name.rfind("--", 0) == 0)
        name.erase(0, 2);
    while (name == "setenv" && word + 2 < words.end() && word[1] == "opt") {
        word += 2;
        name = *word;
        if (name.rfind("--", 0) == 0)
            name.erase(0, 2);
    }
    return Directive{name, std::vector<std::string>(word + 1, words.end())};
}

Verdict judge(const Directive &directive)
{
    const std::string &name = directive.name;
    if (listed(allowedDirectives, name))
        return judgeAllowed(directive);
    if (listed(windowsOnly, name))
        return Verdict{Treatment::leaveOut, {}};
    if (keyMaterial(name)) {
        if (directive.arguments.empty() || directive.arguments.front() != "[inline]")
            return refusal("The profile names a file for " + name + "; only inline keys are allowed");
        return {};
    }
    if (name == "auth-user-pass") {
        if (!directive.arguments.empty())
            return refusal("The profile names a file for auth-user-pass; credentials come from the client");
        return {};
    }
    // A fingerprint on one line is the fingerprint itself, not a file.
    if (name == "peer-fingerprint")
        return directive.arguments.size() == 1 ? Verdict{} : notAllowed(name);
    // The helper runs openvpn with "--script-security 1" in any case.
    if (name == "script-security")
        return oneOf(directive, {"0", "1"}) ? Verdict{} : notAllowed(name);
    // The helper runs openvpn with "--auth-retry none" in any case.
    if (name == "auth-retry")
        return oneOf(directive, {"none", "nointeract"}) ? Verdict{} : notAllowed(name);
    if (name == "setenv") {
        const bool harmless = directive.arguments.size() == 2 && listed(harmlessVariables, directive.arguments[0])
            && (directive.arguments[1] == "0" || directive.arguments[1] == "1");
        return harmless ? Verdict{} : notAllowed(name);
    }
    // It only softens openvpn's own error for the names it lists; a name
    // refused on its own stays refused.
    if (name == "ignore-unknown-option") {
        for (const std::string &named : directive.arguments) {
            const Verdict alone = judge(directiveOf({named}));
            if (alone.treatment == Treatment::refuse)
                return alone;
        }
        return {};
    }
    return notAllowed(name);
}

bool keyMaterial(const std::string &name)
{
    return listed(keyMaterialNames, name);
}

bool allowedBlock(const std::string &name)
{
    return keyMaterial(name) || name == "peer-fingerprint" || name == "connection";
}

bool pinsServerCertificate(const std::string &name)
{
    return listed(pins, name);
}

std::string leftOutNote(const std::string &name, int lineNumber)
{
    return "QimOVPN: left out line " + std::to_string(lineNumber) + " of the profile, the Windows-only directive "
        + name;
}

} // namespace qimovpn
