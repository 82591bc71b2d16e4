// The kill switch's ruleset text and the endpoints it lets through.
#include "service/kill_switch_rules.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>

#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

namespace duvuzero {

namespace {

const QStringList tcpOnly{QStringLiteral("tcp")};
const QStringList udpOnly{QStringLiteral("udp")};
const QStringList tcpAndUdp{QStringLiteral("tcp"), QStringLiteral("udp")};

// A member that is a string, empty when it is missing or of another kind
// (nlohmann's value() would throw for one of another kind).
std::string stringMember(const Json &object, const char *name)
{
    const auto member = object.find(name);
    return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// The transports a sing-box outbound type speaks to its server; both when
// it may use either or is not known here.
QStringList singBoxProtocols(const Json &outbound)
{
    static const QSet<QString> tcpTypes{QStringLiteral("vless"), QStringLiteral("vmess"), QStringLiteral("trojan"),
                                        QStringLiteral("shadowtls"), QStringLiteral("ssh"), QStringLiteral("anytls"),
                                        QStringLiteral("http")};
    static const QSet<QString> udpTypes{QStringLiteral("wireguard"), QStringLiteral("hysteria"),
                                        QStringLiteral("hysteria2"), QStringLiteral("tuic")};
    const QString type = QString::fromStdString(stringMember(outbound, "type"));
    if (tcpTypes.contains(type)) {
        // Their QUIC transport runs over udp.
        const Json transport = outbound.value("transport", Json::object());
        return transport.is_object() && stringMember(transport, "type") == "quic" ? udpOnly : tcpOnly;
    }
    return udpTypes.contains(type) ? udpOnly : tcpAndUdp;
}

// `host` and `port` members of `object` as an endpoint; none when it names
// no host; `error` set when it names one without a usable port.
std::optional<ServerEndpoint> endpointOf(const Json &object, const char *host, const char *port,
                                         const QStringList &protocols, QString *error)
{
    const Json name = object.value(host, Json());
    if (!name.is_string() || name.get<std::string>().empty())
        return std::nullopt;
    const Json number = object.value(port, Json());
    if (!number.is_number_integer() || number.get<qint64>() < 1 || number.get<qint64>() > 65535) {
        *error = QStringLiteral("the server %1 has no usable \"%2\"")
                     .arg(QString::fromStdString(name.get<std::string>()), QLatin1String(port));
        return std::nullopt;
    }
    return ServerEndpoint{QString::fromStdString(name.get<std::string>()), static_cast<quint16>(number.get<int>()),
                          protocols};
}

QString openVpnProtocol(const QString &proto)
{
    return proto.startsWith(QLatin1String("tcp")) ? QStringLiteral("tcp") : QStringLiteral("udp");
}

bool isPlainDeviceName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]{1,15}$"));
    return plain.match(name).hasMatch();
}

// The nft match of packets to (`towards`) or from the endpoint's address.
QString addressMatch(const QHostAddress &address, bool towards)
{
    const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    return QStringLiteral("%1 %2 %3")
        .arg(v4 ? QStringLiteral("ip") : QStringLiteral("ip6"), towards ? QStringLiteral("daddr") : QStringLiteral("saddr"),
             address.toString());
}

const char *const localIpv4 = "{ 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, 224.0.0.0/4, "
                              "255.255.255.255 }";
const char *const localIpv6 = "{ fe80::/10, fc00::/7, ff00::/8 }";
const char *const discovery = "{ nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit, nd-router-advert }";

} // namespace

std::optional<QList<ServerEndpoint>> singBoxEndpoints(const Json &root, QString *error)
{
    if (!root.is_object()) {
        *error = QStringLiteral("the sing-box configuration is not a JSON object");
        return std::nullopt;
    }
    QList<ServerEndpoint> endpoints;
    QString problem;
    const auto add = [&](const std::optional<ServerEndpoint> &endpoint) {
        if (endpoint && !endpoints.contains(*endpoint))
            endpoints.append(*endpoint);
    };
    for (const char *list : {"outbounds", "endpoints"}) {
        const Json entries = root.value(list, Json::array());
        if (!entries.is_array())
            continue;
        for (const Json &entry : entries) {
            if (!entry.is_object())
                continue;
            const QStringList protocols = singBoxProtocols(entry);
            add(endpointOf(entry, "server", "server_port", protocols, &problem));
            // WireGuard's peers: "server"/"server_port" in outbounds,
            // "address"/"port" in endpoints.
            const Json peers = entry.value("peers", Json::array());
            for (const Json &peer : peers.is_array() ? peers : Json::array()) {
                if (!peer.is_object())
                    continue;
                add(endpointOf(peer, "server", "server_port", protocols, &problem));
                add(endpointOf(peer, "address", "port", protocols, &problem));
            }
        }
    }
    if (!problem.isEmpty()) {
        *error = problem;
        return std::nullopt;
    }
    if (endpoints.isEmpty()) {
        *error = QStringLiteral("the sing-box configuration names no server");
        return std::nullopt;
    }
    return endpoints;
}

QString singBoxDefaultDevice(const QStringList &interfaces)
{
    int next = 0;
    for (const QString &name : interfaces) {
        bool numbered = false;
        const int number = name.startsWith(QLatin1String("tun")) ? name.mid(3).toShort(&numbered) : 0;
        if (numbered)
            next = number + 1;
    }
    return QStringLiteral("tun%1").arg(next);
}

QString singBoxDefaultDevice()
{
    QStringList interfaces;
    if (struct if_nameindex *list = ::if_nameindex()) {
        for (const struct if_nameindex *entry = list; entry->if_index != 0; ++entry)
            interfaces << QString::fromLocal8Bit(entry->if_name);
        ::if_freenameindex(list);
    }
    return singBoxDefaultDevice(interfaces);
}

QList<ServerEndpoint> openVpnEndpoints(const QByteArray &profile)
{
    struct Remote {
        QString host;
        QString port;
        QString proto;
        bool inBlock;
    };
    QList<Remote> remotes;
    QString globalPort = QStringLiteral("1194");
    QString globalProto = QStringLiteral("udp");
    QString blockPort;
    QString blockProto;
    qsizetype blockStart = -1;
    const auto closeBlock = [&] {
        for (qsizetype i = blockStart; i >= 0 && i < remotes.size(); ++i) {
            if (remotes[i].port.isEmpty())
                remotes[i].port = blockPort;
            if (remotes[i].proto.isEmpty())
                remotes[i].proto = blockProto;
        }
        blockStart = -1;
    };
    for (const QByteArray &raw : profile.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line == QLatin1String("<connection>")) {
            blockStart = remotes.size();
            blockPort.clear();
            blockProto.clear();
            continue;
        }
        if (line == QLatin1String("</connection>")) {
            closeBlock();
            continue;
        }
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        const QString name = words.value(0);
        const bool inBlock = blockStart >= 0;
        if (name == QLatin1String("remote") && words.size() >= 2)
            remotes.append({words[1], words.value(2), words.value(3), inBlock});
        else if (name == QLatin1String("port") && words.size() >= 2)
            (inBlock ? blockPort : globalPort) = words[1];
        else if (name == QLatin1String("proto") && words.size() >= 2)
            (inBlock ? blockProto : globalProto) = words[1];
    }
    QList<ServerEndpoint> endpoints;
    for (const Remote &remote : std::as_const(remotes)) {
        const QString port = remote.port.isEmpty() ? globalPort : remote.port;
        const QString proto = remote.proto.isEmpty() ? globalProto : remote.proto;
        const ServerEndpoint endpoint{remote.host, static_cast<quint16>(port.toUInt()), {openVpnProtocol(proto)}};
        if (endpoint.port != 0 && !endpoints.contains(endpoint))
            endpoints.append(endpoint);
    }
    return endpoints;
}

std::optional<QList<ServerEndpoint>> resolveEndpoints(const QList<ServerEndpoint> &endpoints, QString *error,
                                                      QHash<QString, QStringList> *addressesOfNames)
{
    QList<ServerEndpoint> resolved;
    for (const ServerEndpoint &endpoint : endpoints) {
        if (!QHostAddress(endpoint.host).isNull()) {
            resolved.append(endpoint);
            continue;
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const int result = ::getaddrinfo(endpoint.host.toUtf8().constData(), nullptr, &hints, &found);
        if (result != 0 || !found) {
            *error = QStringLiteral("the server name %1 does not resolve: %2")
                         .arg(endpoint.host, QString::fromLocal8Bit(::gai_strerror(result)));
            return std::nullopt;
        }
        for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
            const ServerEndpoint one{QHostAddress(entry->ai_addr).toString(), endpoint.port, endpoint.protocols};
            if (!resolved.contains(one))
                resolved.append(one);
            if (addressesOfNames && !(*addressesOfNames)[endpoint.host].contains(one.host))
                (*addressesOfNames)[endpoint.host].append(one.host);
        }
        ::freeaddrinfo(found);
    }
    return resolved;
}

QByteArray pinOpenVpnRemotes(const QByteArray &profile, const QHash<QString, QStringList> &addresses)
{
    if (addresses.isEmpty())
        return profile;
    QList<QByteArray> lines;
    for (const QByteArray &line : profile.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        const QString host = QString::fromUtf8(words.value(1));
        if (words.value(0) != "remote" || !addresses.contains(host)) {
            lines.append(line);
            continue;
        }
        // The port and protocol after the name stay as they were.
        const QByteArray rest = words.mid(2).join(' ');
        for (const QString &address : addresses.value(host))
            lines.append("remote " + address.toUtf8() + (rest.isEmpty() ? QByteArray() : ' ' + rest));
    }
    return lines.join('\n');
}

QString killSwitchRuleset(const KillSwitchPlan &plan, QString *error)
{
    if (!isPlainDeviceName(plan.device)) {
        *error = QStringLiteral("the tunnel device name \"%1\" cannot be used in the firewall's rules").arg(plan.device);
        return {};
    }
    QStringList output;
    QStringList input;
    const QString device = QStringLiteral("\"%1\"").arg(plan.device);
    input << QStringLiteral("iifname \"lo\" accept") << QStringLiteral("iifname %1 accept").arg(device);
    output << QStringLiteral("oifname \"lo\" accept") << QStringLiteral("oifname %1 accept").arg(device);
    for (const ServerEndpoint &endpoint : plan.endpoints) {
        const QHostAddress address(endpoint.host);
        if (address.isNull() || !address.scopeId().isEmpty()) {
            *error = QStringLiteral("the server %1 is not an address").arg(endpoint.host);
            return {};
        }
        for (const QString &protocol : endpoint.protocols) {
            if (protocol != QLatin1String("tcp") && protocol != QLatin1String("udp")) {
                *error = QStringLiteral("the server %1 names the protocol \"%2\"").arg(endpoint.host, protocol);
                return {};
            }
            // Only the tunnel program's own packets may go to the server.
            output << QStringLiteral("meta skuid %1 %2 %3 dport %4 accept")
                          .arg(plan.tunnelUid)
                          .arg(addressMatch(address, true), protocol)
                          .arg(endpoint.port);
            input << QStringLiteral("%1 %2 sport %3 accept").arg(addressMatch(address, false), protocol).arg(endpoint.port);
        }
    }
    // DHCP keeps the outside address; neighbour and router discovery keep
    // the link and the server reachable over IPv6.
    output << QStringLiteral("udp sport 68 udp dport 67 accept");
    input << QStringLiteral("udp sport 67 udp dport 68 accept");
    output << QStringLiteral("icmpv6 type %1 accept").arg(QLatin1String(discovery));
    input << QStringLiteral("icmpv6 type %1 accept").arg(QLatin1String(discovery));
    if (plan.allowLocalNetwork) {
        // A resolver on the local network would see the user's look-ups:
        // DNS leaves only through the tunnel's device (accepted above).
        output << QStringLiteral("meta l4proto { tcp, udp } th dport { 53, 853 } drop");
        output << QStringLiteral("ip daddr %1 accept").arg(QLatin1String(localIpv4));
        output << QStringLiteral("ip6 daddr %1 accept").arg(QLatin1String(localIpv6));
        input << QStringLiteral("ip saddr %1 accept").arg(QLatin1String(localIpv4));
        input << QStringLiteral("ip6 saddr %1 accept").arg(QLatin1String(localIpv6));
    }
    // Without the local network, DNS other than through the tunnel's device
    // falls to the chains' drop policy like any other packet.
    const auto chain = [](const QString &name, const QString &hook, const QStringList &rules) {
        QString text
            = QStringLiteral("  chain %1 {\n    type filter hook %2 priority filter; policy drop;\n").arg(name, hook);
        for (const QString &rule : rules)
            text += QStringLiteral("    ") + rule + QLatin1Char('\n');
        return text + QStringLiteral("  }\n");
    };
    // Declaring the table first makes its delete valid when none is in yet:
    // the whole replacement is one transaction.
    return killSwitchRemoval() + QStringLiteral("table inet %1 {\n").arg(killSwitchTable)
           + chain(QStringLiteral("input"), QStringLiteral("input"), input)
           + chain(QStringLiteral("output"), QStringLiteral("output"), output) + QStringLiteral("}\n");
}

QString killSwitchRemoval()
{
    return QStringLiteral("table inet %1\ndelete table inet %1\n").arg(killSwitchTable);
}

} // namespace duvuzero
