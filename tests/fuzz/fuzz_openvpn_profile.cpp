// A profile from a hostile panel, as the OpenVPN helper checks it before
// openvpn reads it. The checked copy of an accepted profile, read the way
// openvpn reads a configuration (blocks ending at a line that starts with the
// closing tag, quotes and backslashes in words, <connection> blocks read as
// directives), holds only directives of a client that neither run nor load
// anything, keeps encryption on and pins the server's certificate; a
// refusal's message names no value.
#include "fuzz_check.h"
#include "profile_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace duvuzero;

namespace {

// Directives that run a program, load code or name a file to read or
// write, and Windows-only ones the copy leaves out.
constexpr std::array dangerous = {
    "up", "down", "route-up", "route-pre-down", "ipchange", "tls-verify", "auth-user-pass-verify", "client-connect",
    "client-disconnect", "learn-address", "plugin", "config", "cd", "chroot", "daemon", "log", "log-append",
    "writepid", "status", "management", "iproute", "dev-node", "tmp-dir", "askpass", "setenv-safe", "up-delay",
    "down-pre", "route-pre-up", "http-proxy-user-pass", "secret", "dh", "auth-gen-token-secret", "capath",
    "ecdh-curve", "engine", "providers", "tls-export-cert", "x509-track", "machine-readable-output", "syslog", "echo",
    "route-ipv6-up", "key-method", "block-outside-dns", "register-dns", "route-method", "windows-driver"};

constexpr std::array keyMaterial = {"ca",  "cert",   "crl-verify", "extra-certs", "key",
                                    "pkcs12", "tls-auth", "tls-crypt", "tls-crypt-v2"};

constexpr std::array pins = {"remote-cert-tls", "verify-x509-name", "peer-fingerprint", "ns-cert-type"};

template<size_t N>
bool listed(const std::array<const char *, N> &list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool space(char c)
{
    return c == '\0' || std::isspace(static_cast<unsigned char>(c));
}

// The words of a line as openvpn's parser takes them: white space between,
// a quote opens a word only at its start, a backslash takes the next
// character (not inside single quotes), and a word starting with '#' or
// ';' ends the line.
std::vector<std::string> wordsOf(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    for (;;) {
        // A backslash before white space between words escapes nothing.
        while (at < line.size()
               && (space(line[at]) || (line[at] == '\\' && at + 1 < line.size() && space(line[at + 1]))))
            at += line[at] == '\\' ? 2 : 1;
        if (at == line.size() || line[at] == '#' || line[at] == ';')
            return words;
        if (line[at] == '\\' && at + 1 < line.size() && (line[at + 1] == '#' || line[at + 1] == ';'))
            return words;
        std::string word;
        const char quote = line[at] == '"' || line[at] == '\'' ? line[at++] : 0;
        for (; at < line.size(); ++at) {
            const char c = line[at];
            if (c == '\\' && quote != '\'' && at + 1 < line.size()) {
                word += line[++at];
                continue;
            }
            if (quote ? c == quote : space(c))
                break;
            word += c;
        }
        // Past the closing quote or the white space that ended the word.
        if (at < line.size())
            ++at;
        words.push_back(word);
    }
}

bool none(std::string value)
{
    if (!value.empty() && value.front() == '?')
        value.erase(0, 1);
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value == "none";
}

class CopyReader {
public:
    void line(const std::string &line)
    {
        FUZZ_CHECK(line.size() < 255, "openvpn reads no longer line");
        std::string_view rest(line);
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
            rest.remove_prefix(1);
        if (!closing.empty()) {
            if (rest.substr(0, closing.size()) == closing) {
                closing.clear();
                inConnection = false;
                return;
            }
            if (!inConnection)
                return;
        }
        // Every line of the copy ends with a line feed, which openvpn reads too.
        std::vector<std::string> words = wordsOf(line + "\n");
        if (words.empty())
            return;
        if (words.front().rfind("--", 0) == 0)
            words.front().erase(0, 2);
        const std::string &first = words.front();
        if (words.size() == 1 && first.size() > 2 && first.front() == '<' && first.back() == '>') {
            FUZZ_CHECK(!inConnection, "a <connection> holds no block");
            const std::string name = first.substr(1, first.size() - 2);
            FUZZ_CHECK(listed(keyMaterial, name) || name == "peer-fingerprint" || name == "connection",
                       "an accepted block holds key material or a connection");
            closing = "</" + name + ">";
            inConnection = name == "connection";
            inlineWithoutBlock.erase(name);
            pinned = pinned || name == "peer-fingerprint";
            return;
        }
        directive(words);
    }

    void end() const
    {
        FUZZ_CHECK(closing.empty(), "an accepted profile closes every block");
        FUZZ_CHECK(inlineWithoutBlock.empty(), "key material given as [inline] comes from a block after it");
        FUZZ_CHECK(pinned, "the server's certificate is pinned");
    }

private:
    void directive(std::vector<std::string> words)
    {
        while (words.size() > 2 && words[0] == "setenv" && words[1] == "opt")
            words.erase(words.begin(), words.begin() + 2);
        const std::string &name = words.front();
        const std::vector<std::string> arguments(words.begin() + 1, words.end());
        FUZZ_CHECK(!listed(dangerous, name), "an accepted profile runs, loads or names no file");
        if (name == "setenv")
            FUZZ_CHECK(arguments.size() == 2
                           && (arguments[0] == "CLIENT_CERT" || arguments[0] == "FORWARD_COMPATIBLE"),
                       "setenv sets only a variable no program reads");
        if (name == "script-security")
            FUZZ_CHECK(arguments.size() == 1 && (arguments[0] == "0" || arguments[0] == "1"), "no scripts");
        if (listed(keyMaterial, name)) {
            FUZZ_CHECK(!arguments.empty() && arguments[0] == "[inline]", "key material is inline");
            inlineWithoutBlock.insert(name);
        }
        if (name == "cipher" || name == "auth" || name == "data-ciphers-fallback")
            FUZZ_CHECK(std::none_of(arguments.begin(), arguments.end(), none), "encryption stays on");
        if (name == "data-ciphers" || name == "ncp-ciphers")
            for (const std::string &list : arguments) {
                std::istringstream entries(list);
                for (std::string entry; std::getline(entries, entry, ':');)
                    FUZZ_CHECK(!none(entry), "every cipher offered encrypts");
            }
        pinned = pinned || listed(pins, name);
    }

    std::string closing;
    bool inConnection = false;
    bool pinned = false;
    std::set<std::string> inlineWithoutBlock;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(fuzz::bytes(data, size));
    const qimovpn::ProfileCheck result = qimovpn::checkProfile(text);
    if (result.accepted) {
        FUZZ_CHECK(result.message.empty(), "an accepted profile has no refusal");
        FUZZ_CHECK(result.checkedProfile.find('\0') == std::string::npos, "the copy is text");
        CopyReader reader;
        std::istringstream lines(result.checkedProfile);
        for (std::string line; std::getline(lines, line);)
            reader.line(line);
        reader.end();
    } else {
        FUZZ_CHECK(!result.message.empty() && result.message.size() < 200, "a refusal says why, briefly");
        FUZZ_CHECK(std::all_of(result.message.begin(), result.message.end(),
                               [](unsigned char c) { return std::isprint(c); }),
                   "a refusal is one printable line");
        FUZZ_CHECK(!result.needsCredentials, "a refused profile asks for nothing");
        FUZZ_CHECK(result.checkedProfile.empty() && result.notes.empty(), "a refused profile reaches no one");
    }
    return 0;
}
