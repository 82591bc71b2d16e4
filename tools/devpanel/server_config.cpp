#include "server_config.h"

#include "key_pairs.h"

#include <map>
#include <set>
#include <utility>

namespace duvuzero::devpanel {

namespace {

constexpr qint64 defaultTunnelPort = 443;
constexpr qint64 defaultWireguardPort = 51820;
// The panel hands out 10.8.0.2 and on to the accounts (provisioning_routes.cpp);
// the node is the first address of that network.
const char *const wireguardNodeAddress = "10.8.0.1/24";
// The client's WireGuard MTU (its configuration builder), so both ends agree.
constexpr int wireguardMtu = 1420;

// A text member, or a number as text; empty for anything else.
QString accountText(const Json &data, const char *key)
{
    if (!data.is_object())
        return {};
    const auto found = data.find(key);
    if (found == data.end())
        return {};
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>());
    return found->is_number_integer() ? QString::number(found->get<qint64>()) : QString();
}

qint64 portNumber(const QString &text, qint64 fallback)
{
    bool ok = false;
    const qint64 port = text.toLongLong(&ok, 10);
    return ok && port > 0 && port <= 65535 ? port : fallback;
}

QString accountName(const ProtocolAccount &account)
{
    const QString username = accountText(account.data, "username");
    return username.isEmpty() ? account.clientName : username;
}

QString leftOut(const QString &protocol, const ProtocolAccount &account, const QString &reason)
{
    return QStringLiteral("%1 account %2 on %3 left out: %4").arg(protocol, account.clientName, account.ip, reason);
}

// The accounts of one inbound: one node address and port.
struct InboundGroup {
    QString setting;  // what all its accounts must share: the server name (VLESS) or the path (VMess)
    Json users = Json::array();
    std::set<std::string> shortIds;
};
using InboundGroups = std::map<std::pair<QString, qint64>, InboundGroup>;

// Puts the account into its node's group, unless it names another `setting`
// than the group's first account.
InboundGroup *groupFor(InboundGroups &groups, const ProtocolAccount &account, const QString &setting,
                       const QString &protocol, const char *settingName, QStringList &notes)
{
    const qint64 port = portNumber(accountText(account.data, "port"), defaultTunnelPort);
    InboundGroup &group = groups[{account.ip, port}];
    if (group.users.empty())
        group.setting = setting;
    if (group.setting != setting) {
        notes.append(
            leftOut(protocol, account,
                    QStringLiteral("its %1 is not that of the node's other accounts").arg(QLatin1String(settingName))));
        return nullptr;
    }
    return &group;
}

Json vlessInbounds(const PanelState &state, const QList<ProtocolAccount> &accounts, QStringList &notes)
{
    const QString protocol = QStringLiteral("VLESS");
    InboundGroups groups;
    for (const ProtocolAccount &account : accounts) {
        const NodeSecrets *secrets = state.nodeSecrets(account.ip);
        if (!secrets || secrets->realityPrivateKey.isEmpty()) {
            notes.append(leftOut(protocol, account, QStringLiteral("the node has no REALITY key")));
            continue;
        }
        if (accountText(account.data, "public_key") != realityKeyText(publicKeyOf(secrets->realityPrivateKey))) {
            notes.append(
                leftOut(protocol, account, QStringLiteral("it was issued another REALITY key than the node's")));
            continue;
        }
        InboundGroup *group =
            groupFor(groups, account, accountText(account.data, "sni"), protocol, "server name", notes);
        if (!group)
            continue;
        group->users.push_back(Json{{"name", str(accountName(account))},
                                    {"uuid", str(accountText(account.data, "uuid"))},
                                    {"flow", "xtls-rprx-vision"}});
        group->shortIds.insert(accountText(account.data, "short_id").toStdString());
    }
    Json inbounds = Json::array();
    for (const auto &[where, group] : groups) {
        const auto &[ip, port] = where;
        const QByteArray &privateKey = state.nodeSecrets(ip)->realityPrivateKey;
        // REALITY answers strangers with the handshake of the real site it names.
        const Json reality = {{"enabled", true},
                              {"handshake", Json{{"server", str(group.setting)}, {"server_port", 443}}},
                              {"private_key", str(realityKeyText(privateKey))},
                              {"short_id", Json(group.shortIds)}};
        inbounds.push_back(
            Json{{"type", "vless"},
                 {"tag", str(QStringLiteral("vless-") + ip)},
                 {"listen", str(ip)},
                 {"listen_port", port},
                 {"users", group.users},
                 {"tls", Json{{"enabled", true}, {"server_name", str(group.setting)}, {"reality", reality}}}});
    }
    return inbounds;
}

Json vmessInbounds(const PanelState &state, const QList<ProtocolAccount> &accounts, QStringList &notes)
{
    const QString protocol = QStringLiteral("VMess");
    InboundGroups groups;
    for (const ProtocolAccount &account : accounts) {
        InboundGroup *group =
            groupFor(groups, account, accountText(account.data, "path"), protocol, "WebSocket path", notes);
        if (!group)
            continue;
        group->users.push_back(Json{
            {"name", str(accountName(account))}, {"uuid", str(accountText(account.data, "uuid"))}, {"alterId", 0}});
    }
    Json inbounds = Json::array();
    for (const auto &[where, group] : groups) {
        const auto &[ip, port] = where;
        const QString domain = state.nodeDomain(ip);
        if (!domain.isEmpty()) {
            notes.append(QStringLiteral("the client reaches VMess node %1 by its name %2: make that name resolve to %1 "
                                        "where the client runs")
                             .arg(ip, domain));
        }
        inbounds.push_back(Json{{"type", "vmess"},
                                {"tag", str(QStringLiteral("vmess-") + ip)},
                                {"listen", str(ip)},
                                {"listen_port", port},
                                {"users", group.users},
                                {"transport", Json{{"type", "ws"}, {"path", str(group.setting)}}}});
    }
    return inbounds;
}

// The values of a WireGuard text that a peer entry needs.
struct WireguardText {
    QString privateKey;
    QString presharedKey;
    QString peerPublicKey;
    QStringList addresses;
    qint64 endpointPort = defaultWireguardPort;
};

WireguardText readWireguardText(const QString &text)
{
    WireguardText read;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Keys end in "=": only the first one parts name from value.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString name = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (name == QLatin1String("PrivateKey")) {
            read.privateKey = value;
        } else if (name == QLatin1String("PresharedKey")) {
            read.presharedKey = value;
        } else if (name == QLatin1String("PublicKey")) {
            read.peerPublicKey = value;
        } else if (name == QLatin1String("Address")) {
            for (const QString &address : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                read.addresses.append(address.trimmed());
        } else if (name == QLatin1String("Endpoint")) {
            read.endpointPort = portNumber(value.mid(value.lastIndexOf(QLatin1Char(':')) + 1), defaultWireguardPort);
        }
    }
    return read;
}

struct WireguardNode {
    qint64 listenPort = defaultWireguardPort;
    Json peers = Json::array();
};

Json wireguardEndpoints(const PanelState &state, const QList<ProtocolAccount> &accounts, QStringList &notes,
                        QString &error)
{
    const QString protocol = QStringLiteral("WireGuard");
    std::map<QString, WireguardNode> nodes;
    for (const ProtocolAccount &account : accounts) {
        const NodeSecrets *secrets = state.nodeSecrets(account.ip);
        if (!secrets || secrets->wireguardPrivateKey.isEmpty()) {
            notes.append(leftOut(protocol, account, QStringLiteral("the node has no WireGuard key")));
            continue;
        }
        const WireguardText text = readWireguardText(accountText(account.data, "config"));
        if (text.peerPublicKey != wireguardKeyText(publicKeyOf(secrets->wireguardPrivateKey))) {
            notes.append(leftOut(protocol, account, QStringLiteral("it names another peer key than the node's")));
            continue;
        }
        const QByteArray clientKey = keyFromWireguardText(text.privateKey);
        if (clientKey.isEmpty() || text.addresses.isEmpty()) {
            notes.append(
                leftOut(protocol, account, QStringLiteral("its text has no WireGuard private key or address")));
            continue;
        }
        Json peer = {{"public_key", str(wireguardKeyText(publicKeyOf(clientKey)))}};
        if (!text.presharedKey.isEmpty())
            peer["pre_shared_key"] = str(text.presharedKey);
        Json allowed = Json::array();
        for (const QString &address : text.addresses)
            allowed.push_back(str(address));
        peer["allowed_ips"] = allowed;
        WireguardNode &node = nodes[account.ip];
        node.listenPort = text.endpointPort;
        node.peers.push_back(std::move(peer));
    }
    if (nodes.size() > 1) {
        QStringList addresses;
        for (const auto &[ip, node] : nodes)
            addresses.append(ip);
        // Every node listens on the same UDP port: one sing-box can be one of them.
        error = QStringLiteral("WireGuard accounts on several nodes (%1): choose one with --node")
                    .arg(addresses.join(QStringLiteral(", ")));
        return nullptr;
    }
    Json endpoints = Json::array();
    for (const auto &[ip, node] : nodes) {
        endpoints.push_back(Json{{"type", "wireguard"},
                                 {"tag", str(QStringLiteral("wg-") + ip)},
                                 {"system", false},
                                 {"mtu", wireguardMtu},
                                 {"address", Json::array({wireguardNodeAddress})},
                                 {"private_key", str(wireguardKeyText(state.nodeSecrets(ip)->wireguardPrivateKey))},
                                 {"listen_port", node.listenPort},
                                 {"peers", node.peers}});
    }
    return endpoints;
}

QList<ProtocolAccount> accountsOf(const PanelState &state, const QString &protocol, const QString &node)
{
    QList<ProtocolAccount> accounts = state.protocolAccounts(protocol);
    if (!node.isEmpty())
        accounts.removeIf([&node](const ProtocolAccount &account) { return account.ip != node; });
    return accounts;
}

}  // namespace

std::optional<ServedProtocol> servedProtocolNamed(const QString &name)
{
    if (name == QLatin1String("vless"))
        return ServedProtocol::Vless;
    if (name == QLatin1String("vmess"))
        return ServedProtocol::Vmess;
    if (name == QLatin1String("wireguard"))
        return ServedProtocol::Wireguard;
    return std::nullopt;
}

ServerConfig serverConfig(const PanelState &state, ServedProtocol protocol, const QString &node)
{
    ServerConfig config;
    Json document = {{"log", Json{{"level", "info"}, {"timestamp", true}}},
                     // Names the clients send are looked up on the server's own system.
                     {"dns", Json{{"servers", Json::array({Json{{"type", "local"}, {"tag", "local"}}})}}}};
    std::size_t served = 0;
    QString protocolName;
    if (protocol == ServedProtocol::Wireguard) {
        protocolName = QStringLiteral("WireGuard");
        Json endpoints =
            wireguardEndpoints(state, accountsOf(state, QStringLiteral("wireguard"), node), config.notes, config.error);
        if (!config.error.isEmpty())
            return config;
        for (const Json &endpoint : endpoints)
            served += endpoint.at("peers").size();
        document["endpoints"] = std::move(endpoints);
    } else {
        const bool vless = protocol == ServedProtocol::Vless;
        protocolName = vless ? QStringLiteral("VLESS") : QStringLiteral("VMess");
        const QList<ProtocolAccount> accounts =
            accountsOf(state, vless ? QStringLiteral("vless") : QStringLiteral("vmess"), node);
        Json inbounds =
            vless ? vlessInbounds(state, accounts, config.notes) : vmessInbounds(state, accounts, config.notes);
        for (const Json &inbound : inbounds)
            served += inbound.at("users").size();
        document["inbounds"] = std::move(inbounds);
    }
    if (served == 0) {
        config.notes.append(QStringLiteral("no %1 accounts to serve%2: the client makes them when it first connects "
                                           "to a node (keep them with --state-file)")
                                .arg(protocolName, node.isEmpty() ? QString() : QStringLiteral(" on ") + node));
    }
    document["outbounds"] = Json::array({Json{{"type", "direct"}, {"tag", "direct"}}});
    // What the clients reach leaves directly, names looked up by the local server.
    document["route"] = Json{{"final", "direct"}, {"default_domain_resolver", "local"}};
    config.document = std::move(document);
    return config;
}

}  // namespace duvuzero::devpanel
