// The checks of a caller's sing-box configuration, and the copy sing-box runs.
#include "service/singbox_config_check.h"

#include "service/tunnel_devices.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <set>

namespace duvuzero {

namespace {

const std::set<std::string, std::less<>> listeningInbounds{
    "direct",    "mixed", "socks",     "http",  "shadowsocks", "vmess", "trojan",   "naive", "hysteria",
    "shadowtls", "tuic",  "hysteria2", "vless", "anytls",      "snell", "redirect", "tproxy"};
const std::set<std::string, std::less<>> runEndpoints{"wireguard"};

// Members whose names the configuration's author chooses (HTTP headers,
// host names of a hosts server): not sing-box's options.
const std::set<std::string, std::less<>> freelyNamed{"headers", "predefined"};

// An object whose "path" is the path of a URL: a transport's, an HTTP
// outbound's, a DNS server's over HTTPS or HTTP/3.
const std::set<std::string, std::less<>> urlPathTypes{"http", "https", "h3"};

// sing-box's default listen address (its listeners' own, made explicit).
constexpr const char *defaultListen = "127.0.0.1";

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Whether sing-box's JSON decoder (Go's: an exact match first, then one
// without case, where "ſ", "K", "ı" and "İ" count as s, k and i) may take
// `name` for an option it spells otherwise: every character folds into an
// option name's [a-z0-9_], and not all are in it already.
bool spelledUnlikeItsOption(std::string_view name)
{
    static constexpr std::string_view foldingToAscii[] = {"\xC5\xBF", "\xC4\xB1", "\xC4\xB0", "\xE2\x84\xAA"};
    bool exact = true;
    for (size_t at = 0; at < name.size();) {
        const char c = name[at];
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            ++at;
            continue;
        }
        if (c >= 'A' && c <= 'Z') {
            exact = false;
            ++at;
            continue;
        }
        const auto folding = std::find_if(std::begin(foldingToAscii), std::end(foldingToAscii),
                                          [&](std::string_view form) { return name.substr(at, form.size()) == form; });
        if (folding == std::end(foldingToAscii))
            return false;
        exact = false;
        at += folding->size();
    }
    return !exact;
}

// An object's "type", empty when it has none that is a string.
std::string typeOf(const Json &object)
{
    const auto type = object.find("type");
    return type != object.end() && type->is_string() ? type->get<std::string>() : std::string();
}

// A member name fit for a refusal: the caller wrote it, so only plain
// characters of it are shown ('?' for others, and for a name of none).
std::string shown(std::string_view name)
{
    if (name.empty())
        return "?";
    std::string text(name.substr(0, 40));
    for (char &c : text) {
        const bool plain
            = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain)
            c = '?';
    }
    return text;
}

std::string memberPath(const std::string &where, std::string_view name)
{
    return where.empty() ? shown(name) : where + '.' + shown(name);
}

// Members that name a file for sing-box to read or write.
bool namesAFile(std::string_view name, bool urlPaths)
{
    if (name == "path")
        return !urlPaths;
    if (name == "output" || name == "external_ui" || name == "directory")
        return true;
    // A rule's process_path matches programs; sing-box opens nothing there.
    if (name == "process_path")
        return false;
    return endsWith(name, "_path") || endsWith(name, "_directory") || endsWith(name, "_file");
}

class Checker {
public:
    explicit Checker(const InterfaceExists &interfaceExists)
        : m_interfaceExists(interfaceExists)
    {
    }

    QString refusal() const { return m_refusal; }

    void check(Json &root)
    {
        walkObject(root, std::string(), false);
        if (const auto services = root.find("services");
            services != root.end() && !services->is_null() && !(services->is_array() && services->empty()))
            refuse("services", "serve others on this machine, which the tunnel user may not");
        for (const char *list : {"inbounds", "endpoints"}) {
            const auto entries = root.find(list);
            if (entries == root.end() || !entries->is_array())
                continue;
            for (size_t i = 0; i < entries->size(); ++i) {
                Json &entry = (*entries)[i];
                const std::string where = std::string(list) + '[' + std::to_string(i) + ']';
                if (!entry.is_object())
                    continue;
                if (list == std::string_view("inbounds"))
                    checkInbound(entry, where);
                else if (!runEndpoints.count(typeOf(entry)))
                    refuse(where + ".type", "is not an endpoint the service runs");
            }
        }
    }

private:
    void refuse(const std::string &where, const char *why)
    {
        if (m_refusal.isEmpty())
            m_refusal = QStringLiteral("the sing-box configuration's %1 %2")
                            .arg(QString::fromStdString(where), QString::fromUtf8(why));
    }

    void walk(Json &value, const std::string &where, bool urlPaths)
    {
        if (value.is_object()) {
            walkObject(value, where, urlPaths);
        } else if (value.is_array()) {
            for (size_t i = 0; i < value.size(); ++i)
                walk(value[i], where + '[' + std::to_string(i) + ']', false);
        }
    }

    void walkObject(Json &object, const std::string &where, bool urlPaths)
    {
        urlPaths = urlPaths || urlPathTypes.count(typeOf(object));
        for (auto &[name, value] : object.items()) {
            if (!m_refusal.isEmpty())
                return;
            const std::string at = memberPath(where, name);
            if (spelledUnlikeItsOption(name)) {
                refuse(at, "is not spelled in lower case, as sing-box's options are");
                return;
            }
            if (freelyNamed.count(name))
                continue;
            checkMember(name, value, at, urlPaths);
            walk(value, at, name == "transport");
        }
    }

    void checkMember(const std::string &name, const Json &value, const std::string &at, bool urlPaths)
    {
        if (name == "netns" || name == "network_namespaces") {
            refuse(at, "moves sing-box into another network namespace, which the service does not allow");
        } else if (name == "listen") {
            if (!value.is_string() || !isLoopbackAddress(value.get<std::string>(), true))
                refuse(at,
                       "is not a loopback address (127.0.0.0/8 or ::1), the only ones the service lets sing-box "
                       "listen on");
        } else if (name == "external_controller") {
            if (!value.is_string()
                || !(value.get<std::string>().empty() || isLoopbackAddress(value.get<std::string>(), true)))
                refuse(at, "is not a loopback address and port, the only ones the service lets sing-box listen on");
        } else if (name == "masquerade") {
            if (value.is_string()
                && QString::fromStdString(value.get<std::string>())
                       .startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
                refuse(at, "serves files from outside the tunnel's folder");
        } else if (name == "torrc") {
            if (!value.is_null() && !(value.is_object() && value.empty()))
                refuse(at, "passes options to tor, which may name files the service cannot check");
        } else if (namesAFile(name, urlPaths)) {
            checkPaths(value, at);
        }
    }

    void checkPaths(const Json &value, const std::string &at)
    {
        const auto inside
            = [](const Json &path) { return path.is_string() && isPathInsideFolder(path.get<std::string>()); };
        const bool fit
            = value.is_array() ? std::all_of(value.begin(), value.end(), inside) : !value.is_string() || inside(value);
        if (!fit)
            refuse(at, "is not a relative path inside the tunnel's folder, the only place sing-box may keep files");
    }

    void checkInbound(Json &inbound, const std::string &where)
    {
        const std::string name = typeOf(inbound);
        if (name == "tun") {
            setDevice(inbound, where);
            return;
        }
        if (!listeningInbounds.count(name)) {
            refuse(where + ".type", "is not an inbound the service runs");
            return;
        }
        if (!inbound.contains("listen"))
            inbound["listen"] = defaultListen;
    }

    void setDevice(Json &tun, const std::string &where)
    {
        const auto named = tun.find("interface_name");
        if (named == tun.end()) {
            tun["interface_name"] = singBoxDevice.toStdString();
            return;
        }
        if (!named->is_string()) {
            refuse(where + ".interface_name", "is not a device name");
            return;
        }
        // The firewall would let through whatever passes an interface named here.
        const std::string name = named->get<std::string>();
        if (!name.empty() && m_interfaceExists(name)) {
            refuse(where + ".interface_name", "names an interface this machine has");
            return;
        }
        *named = singBoxDevice.toStdString();
    }

    const InterfaceExists &m_interfaceExists;
    QString m_refusal;
};

} // namespace

QByteArray SingBoxConfigCheck::text() const
{
    return QByteArray::fromStdString(configuration.dump(2, ' ', false, Json::error_handler_t::replace));
}

bool machineHasInterface(const std::string &name)
{
    return ::if_nametoindex(name.c_str()) != 0;
}

SingBoxConfigCheck checkSingBoxConfig(const QByteArray &configuration, const InterfaceExists &interfaceExists)
{
    SingBoxConfigCheck check;
    check.configuration = parseOutsideJson(configuration);
    if (!check.configuration.is_object()) {
        check.configuration = Json();
        check.refusal = QStringLiteral("the sing-box configuration is not a JSON object");
        return check;
    }
    Checker checker(interfaceExists);
    checker.check(check.configuration);
    check.refusal = checker.refusal();
    if (!check.accepted()) {
        check.configuration = Json();
        return check;
    }
    check.device = singBoxDevice;
    if (const std::optional<QList<ServerEndpoint>> endpoints
        = singBoxEndpoints(check.configuration, &check.endpointProblem))
        check.endpoints = *endpoints;
    return check;
}

bool isLoopbackAddress(std::string_view text, bool port)
{
    std::string host(text);
    if (port) {
        const size_t colon = text.rfind(':');
        const bool bracketed = !text.empty() && text.front() == '[';
        if (colon != std::string_view::npos && colon + 1 < text.size() && colon + 6 >= text.size()
            && std::all_of(text.begin() + colon + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; })
            && std::stoi(std::string(text.substr(colon + 1))) <= 65535) {
            const std::string_view before = text.substr(0, colon);
            if (bracketed && before.size() > 2 && before.back() == ']')
                host = std::string(before.substr(1, before.size() - 2));
            else if (!bracketed && before.find(':') == std::string_view::npos)
                host = std::string(before);
        }
    }
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool isPathInsideFolder(std::string_view path)
{
    if (!path.empty() && path.front() == '/')
        return false;
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace duvuzero
