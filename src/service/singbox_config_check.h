#pragma once
// The sing-box configuration a caller hands the service, checked before
// sing-box runs it as the tunnel user; sing-box gets the checked copy, never
// the caller's bytes:
//   - its tun inbounds make the service's device (singBoxDevice): the kill
//     switch lets through what passes that device, so a configuration that
//     names an interface of the machine there (the uplink) is refused;
//   - everything that listens does so on loopback only (127.0.0.0/8, ::1):
//     inbounds, the Clash API's controller, the V2Ray API, the debug
//     server. An inbound without "listen" gets sing-box's own default,
//     127.0.0.1, written in, so no version's default is relied upon;
//   - every file it names (log output, cache file, rule sets, the Clash
//     API's UI, TLS certificates and keys, any "*_path", "*_directory" or
//     "*_file" member) lies inside the tunnel's folder, sing-box's working
//     folder: relative, without "..". A "path" of a transport, of an HTTP
//     outbound or of a DNS-over-HTTPS server is a URL path, not a file;
//   - what would serve others or leave the network namespace is refused:
//     inbounds other than the listening ones sing-box documents (tun,
//     direct, mixed, socks, http, shadowsocks, vmess, trojan, naive,
//     hysteria, shadowtls, tuic, hysteria2, vless, anytls, snell, redirect,
//     tproxy), endpoints other than wireguard, sing-box's services, network
//     namespaces, tor options, a Hysteria 2 masquerade from files;
//   - sing-box's JSON decoder takes a member name also in other case (and
//     "ſ", "K", "ı", "İ" for s, k, i): a name it could take for an option
//     but not spelled in lower case is refused, outside header and host
//     maps, so nothing is read otherwise than checked here.
// A refusal names the member (its JSON path, "inbounds[1].listen"), never
// its value. The endpoints are what the kill switch lets through.
#include "core/json.h"
#include "service/kill_switch_rules.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace duvuzero {

struct SingBoxConfigCheck {
    // Why the configuration is refused (told as InvalidInput); empty when
    // it is accepted.
    QString refusal;
    // The configuration sing-box runs: the caller's, member order kept,
    // with the service's device and the default listen address written in.
    Json configuration;
    QString device;
    // The servers the kill switch lets through, or why they cannot be known.
    QList<ServerEndpoint> endpoints;
    QString endpointProblem;

    bool accepted() const { return refusal.isEmpty(); }
    // The configuration as the file sing-box reads.
    QByteArray text() const;
};

// Whether the machine has a network interface of that name.
using InterfaceExists = std::function<bool(const std::string &name)>;
bool machineHasInterface(const std::string &name);

SingBoxConfigCheck checkSingBoxConfig(const QByteArray &configuration,
                                      const InterfaceExists &interfaceExists = machineHasInterface);

// "127.x.x.x" or "::1"; with `port`, also either of them followed by a
// port ("127.0.0.1:9090", "[::1]:9090").
bool isLoopbackAddress(std::string_view text, bool port = false);

// Relative and without a ".." component: inside the working folder.
bool isPathInsideFolder(std::string_view path);

} // namespace duvuzero
