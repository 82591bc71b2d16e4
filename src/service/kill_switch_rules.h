#pragma once
// The kill switch's nftables ruleset: one table of our own, "inet duvuzero",
// replaced whole in one `nft -f` transaction and never touching another
// table. While it is in, only these leave or arrive:
//   - loopback and the tunnel's device;
//   - the tunnel program's own packets (its user's uid) to the server
//     endpoints it was given, and their answers;
//   - DHCP (udp 67/68) and IPv6 neighbour and router discovery;
//   - with the local network allowed: RFC 1918, link-local, unique-local
//     and multicast addresses, except DNS;
// everything else is dropped, IPv4 and IPv6 alike.
// The endpoints come from what the tunnel program is given: sing-box's
// outbounds and endpoints, openvpn's checked profile's remote lines.
#include "core/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace duvuzero {

inline const QString killSwitchTable = QStringLiteral("duvuzero");

// A server the tunnel program talks to; `host` is an address or a name.
struct ServerEndpoint {
    QString host;
    quint16 port = 0;
    // "tcp", "udp" or both.
    QStringList protocols;

    bool operator==(const ServerEndpoint &) const = default;
};

struct KillSwitchPlan {
    // The tunnel's device: what passes through it is the tunnel's.
    QString device;
    uint tunnelUid = 0;
    // Addresses only: names are resolved before (resolveEndpoints()).
    QList<ServerEndpoint> endpoints;
    bool allowLocalNetwork = true;
};

// The server endpoints of a sing-box configuration (outbounds' "server" and
// "server_port", wireguard endpoints' peers). None, with `error` set, when
// the configuration is not a JSON object or names no server. Its device is
// the service's own (singBoxDevice), never one the configuration names.
std::optional<QList<ServerEndpoint>> singBoxEndpoints(const Json &configuration, QString *error);

// The device sing-box makes when its configuration names none: "tun"
// followed by one more than the number of the last "tunN" among the
// machine's interfaces in their kernel order (`interfaces`; none given:
// the machine's own), "tun0" when there is none.
QString singBoxDefaultDevice(const QStringList &interfaces);
QString singBoxDefaultDevice();

// The "remote" lines of a checked OpenVPN profile, with the port and
// protocol each uses ("port"/"proto" of the profile or its <connection>
// block; 1194 and udp by default).
QList<ServerEndpoint> openVpnEndpoints(const QByteArray &profile);

// Every name among `endpoints` replaced by its addresses (one endpoint per
// address); none, with `error` naming the host, when a name does not resolve.
// `addressesOfNames`, when given, receives each name's addresses.
std::optional<QList<ServerEndpoint>> resolveEndpoints(const QList<ServerEndpoint> &endpoints, QString *error,
                                                      QHash<QString, QStringList> *addressesOfNames = nullptr);

// `profile` with every "remote NAME ..." line whose name is in `addresses`
// written once per address instead: openvpn then connects to the addresses
// the rules let through and need not look the name up, which the rules
// would drop (DNS leaves only through the tunnel). The server's certificate
// is still checked against the profile's own rules.
QByteArray pinOpenVpnRemotes(const QByteArray &profile, const QHash<QString, QStringList> &addresses);

// The `nft -f` input that puts the table in, replacing any earlier one;
// empty, with `error` set, when an endpoint is not an address or the plan
// cannot be written as rules.
QString killSwitchRuleset(const KillSwitchPlan &plan, QString *error);

// The `nft -f` input that removes the table, also when there is none.
QString killSwitchRemoval();

} // namespace duvuzero
