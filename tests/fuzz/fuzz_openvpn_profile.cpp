// A profile from a hostile panel, as the OpenVPN helper checks it before
// openvpn reads it. An accepted profile, read the way openvpn reads a
// configuration (blocks ending at a line that starts with the closing tag,
// quotes and backslashes in words), holds only directives of a client that
// neither run nor load anything; a refusal's message names no value.
#include "fuzz_check.h"
#include "profile_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <string>
#include <string_view>

using namespace duvuzero;

namespace {

// Directives that run a program, load code or name a file to read or write.
constexpr std::array dangerous = {
    "up", "down", "route-up", "route-pre-down", "ipchange", "tls-verify", "auth-user-pass-verify", "client-connect",
    "client-disconnect", "learn-address", "plugin", "script-security", "config", "cd", "chroot", "daemon", "log",
    "log-append", "writepid", "status", "management", "iproute", "dev-node", "tmp-dir", "crl-verify", "askpass",
    "setenv", "setenv-safe", "up-delay", "down-pre", "route-pre-up", "connection", "http-proxy-user-pass",
    "pkcs12", "secret", "dh", "ca", "cert", "key", "tls-auth", "tls-crypt", "tls-crypt-v2", "extra-certs",
    "auth-gen-token-secret", "capath", "ecdh-curve", "engine", "providers", "tls-export-cert", "x509-track",
    "machine-readable-output", "syslog", "echo", "route-ipv6-up", "key-method"};

bool isKeyMaterial(std::string_view name)
{
    constexpr std::array keys = {"ca", "cert", "key", "tls-auth", "tls-crypt", "tls-crypt-v2", "extra-certs",
                                 "peer-fingerprint"};
    return std::find(keys.begin(), keys.end(), name) != keys.end();
}

// The first word of a line as openvpn's parser takes it: leading white space
// skipped, double and single quotes and backslash escapes resolved. Empty
// for a comment or a blank line.
std::string firstWord(std::string_view line)
{
    std::size_t at = 0;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
        ++at;
    if (at == line.size() || line[at] == '#' || line[at] == ';')
        return {};
    std::string word;
    char quote = 0;
    for (; at < line.size(); ++at) {
        const char c = line[at];
        if (quote == 0 && std::isspace(static_cast<unsigned char>(c)))
            break;
        if (c == '\\' && quote != '\'' && at + 1 < line.size()) {
            word += line[++at];
            continue;
        }
        if ((c == '"' || c == '\'') && (quote == 0 || quote == c)) {
            quote = quote ? 0 : c;
            continue;
        }
        word += c;
    }
    return word;
}

void checkAccepted(const std::string &text)
{
    std::istringstream lines(text);
    std::string closing;
    for (std::string line; std::getline(lines, line);) {
        FUZZ_CHECK(line.size() < 255, "openvpn reads no longer line");
        std::string_view rest(line);
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
            rest.remove_prefix(1);
        if (!closing.empty()) {
            if (rest.substr(0, closing.size()) == closing)
                closing.clear();
            continue;
        }
        std::string word = firstWord(line);
        if (word.size() > 2 && word.front() == '<' && word.back() == '>') {
            const std::string name = word.substr(1, word.size() - 2);
            FUZZ_CHECK(isKeyMaterial(name), "an accepted block holds key material");
            closing = "</" + name + ">";
            continue;
        }
        if (word.rfind("--", 0) == 0)
            word.erase(0, 2);
        const bool inlineKey = isKeyMaterial(word) && std::string_view(line).find("[inline]") != std::string_view::npos;
        FUZZ_CHECK(inlineKey || std::find(dangerous.begin(), dangerous.end(), word) == dangerous.end(),
                   "an accepted profile runs, loads or names no file");
    }
    FUZZ_CHECK(closing.empty(), "an accepted profile closes every block");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(fuzz::bytes(data, size));
    const qimovpn::ProfileCheck result = qimovpn::checkProfile(text);
    if (result.accepted) {
        FUZZ_CHECK(result.message.empty(), "an accepted profile has no refusal");
        checkAccepted(text);
    } else {
        FUZZ_CHECK(!result.message.empty() && result.message.size() < 200, "a refusal says why, briefly");
        FUZZ_CHECK(std::all_of(result.message.begin(), result.message.end(),
                               [](unsigned char c) { return std::isprint(c); }),
                   "a refusal is one printable line");
        FUZZ_CHECK(!result.needsCredentials, "a refused profile asks for nothing");
    }
    return 0;
}
