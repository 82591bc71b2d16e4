// A caller's sing-box configuration, as the tunnel service checks it before
// sing-box runs it as the tunnel user (the same call StartSingBox makes).
// An accepted configuration, walked here on its own terms: its tun inbounds
// name only the service's device, every listener is on loopback, every file
// it names is relative and stays in the folder, every inbound and endpoint
// is of a kind the service runs, no option name is in other case; written
// and checked again it comes back the same. A refusal names a member of
// the caller's document and one of the reasons, nothing of its values.
#include "fuzz_check.h"
#include "service/singbox_config_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

using namespace duvuzero;

namespace {

// The machine as the check is told of it.
bool machineInterface(const std::string &name)
{
    return name == "lo" || name == "eth0" || name == "wlan0";
}

const std::set<std::string, std::less<>> listeningTypes{
    "direct",    "mixed", "socks",     "http",  "shadowsocks", "vmess", "trojan",   "naive", "hysteria",
    "shadowtls", "tuic",  "hysteria2", "vless", "anytls",      "snell", "redirect", "tproxy"};

const char *const reasons[] = {
    "is not a loopback address (127.0.0.0/8 or ::1), the only ones the service lets sing-box listen on",
    "is not a loopback address and port, the only ones the service lets sing-box listen on",
    "is not a relative path inside the tunnel's folder, the only place sing-box may keep files",
    "names an interface this machine has",
    "is not a device name",
    "is not an inbound the service runs",
    "is not an endpoint the service runs",
    "is not spelled in lower case, as sing-box's options are",
    "moves sing-box into another network namespace, which the service does not allow",
    "serves files from outside the tunnel's folder",
    "passes options to tor, which may name files the service cannot check",
    "serve others on this machine, which the tunnel user may not",
};

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Loopback, told by the C library alone; a port after it is let be.
bool loopback(std::string text)
{
    if (!text.empty() && text.front() == '[' && text.find("]:") != std::string::npos)
        text = text.substr(1, text.find("]:") - 1);
    else if (std::count(text.begin(), text.end(), ':') == 1)
        text = text.substr(0, text.find(':'));
    unsigned char address[16];
    if (::inet_pton(AF_INET, text.c_str(), address) == 1)
        return address[0] == 127;
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return ::inet_pton(AF_INET6, text.c_str(), address) == 1 && std::equal(address, address + 16, one);
}

// Inside the folder: not absolute, and never above it at any step.
bool staysInside(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return false;
    int depth = 0;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part(path.data() + start, end - start);
        if (part == "..")
            --depth;
        else if (!part.empty() && part != ".")
            ++depth;
        if (depth < 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Upper case, or a character Go's decoder folds into an ASCII letter.
bool foldsAwayCase(std::string_view name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })
        || name.find("\xC5\xBF") != std::string_view::npos || name.find("\xC4\xB1") != std::string_view::npos
        || name.find("\xC4\xB0") != std::string_view::npos || name.find("\xE2\x84\xAA") != std::string_view::npos;
}

bool onlyOptionCharacters(std::string_view name)
{
    std::string rest(name);
    for (const char *special : {"\xC5\xBF", "\xC4\xB1", "\xC4\xB0", "\xE2\x84\xAA"}) {
        for (size_t at; (at = rest.find(special)) != std::string::npos;)
            rest.replace(at, std::string_view(special).size(), "s");
    }
    return std::all_of(rest.begin(), rest.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

void checkPaths(const Json &value)
{
    if (value.is_string())
        FUZZ_CHECK(staysInside(value.get<std::string>()), "every file named stays inside the tunnel's folder");
    if (value.is_array()) {
        for (const Json &path : value)
            FUZZ_CHECK(path.is_string() && staysInside(path.get<std::string>()),
                       "every file named stays inside the tunnel's folder");
    }
}

void walk(const Json &value, bool urlPaths)
{
    if (value.is_array()) {
        for (const Json &element : value)
            walk(element, false);
        return;
    }
    if (!value.is_object())
        return;
    const std::string type
        = value.contains("type") && value["type"].is_string() ? value["type"].get<std::string>() : "";
    urlPaths = urlPaths || type == "http" || type == "https" || type == "h3";
    for (const auto &[name, member] : value.items()) {
        if (name == "headers" || name == "predefined")
            continue;
        FUZZ_CHECK(!(foldsAwayCase(name) && onlyOptionCharacters(name)), "no option name is in other case");
        FUZZ_CHECK(name != "netns" && name != "network_namespaces", "nothing moves to another namespace");
        if (name == "listen")
            FUZZ_CHECK(member.is_string() && loopback(member.get<std::string>()), "every listener is on loopback");
        if (name == "external_controller")
            FUZZ_CHECK(member.is_string() && (member.get<std::string>().empty() || loopback(member.get<std::string>())),
                       "the controller listens on loopback");
        const bool file = (name == "path" && !urlPaths) || name == "output" || name == "external_ui"
            || name == "directory"
            || (name != "process_path"
                && (endsWith(name, "_path") || endsWith(name, "_directory") || endsWith(name, "_file")));
        if (file)
            checkPaths(member);
        if (name == "masquerade" && member.is_string())
            FUZZ_CHECK(member.get<std::string>().rfind("file:", 0) != 0
                           && member.get<std::string>().rfind("FILE:", 0) != 0,
                       "no masquerade serves files");
        walk(member, name == "transport");
    }
}

void checkAccepted(const SingBoxConfigCheck &checked)
{
    const Json &config = checked.configuration;
    FUZZ_CHECK(config.is_object(), "what sing-box runs is an object");
    FUZZ_CHECK(checked.device == QStringLiteral("duvuzero-tun"), "the device is the service's");
    FUZZ_CHECK(checked.endpoints.isEmpty() != checked.endpointProblem.isEmpty(), "servers, or why there are none");
    FUZZ_CHECK(!config.contains("services") || config["services"].is_null()
                   || (config["services"].is_array() && config["services"].empty()),
               "no service for others");
    if (config.contains("inbounds") && config["inbounds"].is_array()) {
        for (const Json &inbound : config["inbounds"]) {
            if (!inbound.is_object())
                continue;
            const Json type = inbound.value("type", Json());
            FUZZ_CHECK(type.is_string(), "every inbound has a type");
            if (type == "tun") {
                FUZZ_CHECK(inbound.value("interface_name", Json()) == "duvuzero-tun",
                           "a tun inbound makes only the service's device");
                continue;
            }
            FUZZ_CHECK(listeningTypes.count(type.get<std::string>()), "every other inbound is one that listens");
            FUZZ_CHECK(inbound.contains("listen"), "every listening inbound names its address");
        }
    }
    if (config.contains("endpoints") && config["endpoints"].is_array()) {
        for (const Json &endpoint : config["endpoints"])
            FUZZ_CHECK(!endpoint.is_object() || endpoint.value("type", Json()) == "wireguard",
                       "every endpoint is a wireguard one");
    }
    walk(config, false);

    const QByteArray text = checked.text();
    FUZZ_CHECK(fuzz::throughText(config) == parseOutsideJson(text), "the file is the configuration");
    const SingBoxConfigCheck again = checkSingBoxConfig(text, machineInterface);
    FUZZ_CHECK(again.accepted(), "what the service wrote passes again");
    FUZZ_CHECK(again.configuration == parseOutsideJson(text), "checked again, it stays as it is");
}

// The member a refusal names, followed through the caller's document.
bool namesAMemberOf(const std::string &path, const Json &document)
{
    const Json *at = &document;
    size_t start = 0;
    while (start < path.size()) {
        if (path[start] == '[') {
            const size_t end = path.find(']', start);
            if (end == std::string::npos || !at->is_array())
                return false;
            const size_t index = std::stoul(path.substr(start + 1, end - start - 1));
            if (index >= at->size())
                return false;
            at = &(*at)[index];
            start = end + 1;
            continue;
        }
        if (path[start] == '.')
            ++start;
        const size_t end = std::min(path.find_first_of(".[", start), path.size());
        const std::string name = path.substr(start, end - start);
        // A name shown with '?' for its odd characters or cut at 40, or a
        // type that is missing.
        if (name.find('?') != std::string::npos || name.size() == 40 || (end == path.size() && name == "type"))
            return at->is_object();
        if (!at->is_object() || !at->contains(name))
            return false;
        at = &(*at)[name];
        start = end;
    }
    return true;
}

void checkRefused(const SingBoxConfigCheck &checked, std::string_view input)
{
    FUZZ_CHECK(checked.configuration.is_null() && checked.device.isEmpty() && checked.endpoints.isEmpty(),
               "a refused configuration reaches no one");
    const std::string refusal = checked.refusal.toStdString();
    const Json document = parseOutsideJson(input);
    if (!document.is_object()) {
        FUZZ_CHECK(refusal == "the sing-box configuration is not a JSON object", "not an object, said so");
        return;
    }
    const std::string prefix = "the sing-box configuration's ";
    FUZZ_CHECK(refusal.rfind(prefix, 0) == 0, "a refusal names a member");
    const std::string rest = refusal.substr(prefix.size());
    const size_t space = rest.find(' ');
    FUZZ_CHECK(space != std::string::npos, "a member, then why");
    const std::string why = rest.substr(space + 1);
    FUZZ_CHECK(std::any_of(std::begin(reasons), std::end(reasons), [&](const char *reason) { return why == reason; }),
               "the reason is one of the service's own, no value in it");
    if (!namesAMemberOf(rest.substr(0, space), document))
        std::fprintf(stderr, "refusal: %s\n", refusal.c_str());
    FUZZ_CHECK(namesAMemberOf(rest.substr(0, space), document), "the member named is the caller's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    const QByteArray bytes(input.data(), static_cast<qsizetype>(input.size()));
    const SingBoxConfigCheck checked = checkSingBoxConfig(bytes, machineInterface);
    if (checked.accepted())
        checkAccepted(checked);
    else
        checkRefused(checked, input);
    return 0;
}
