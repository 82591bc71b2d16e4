#include "key_pairs.h"
#include "openvpn_authority.h"
#include "panel_routes.h"

#include <QUuid>

#include <variant>

namespace duvuzero::devpanel {

namespace {

// Part of the storage key that the get, register and delete handlers share; with another spelling
// in one of them, it would miss the accounts of the others.
const QString openvpnProtocol = QStringLiteral("openvpn");

// When readProvisioning returns this, ip and clientName are trimmed and non-empty, and ip is the
// address of a known node. The password is kept exactly as sent and may be empty unless the route
// required one.
struct Provisioning {
    QString ip;
    QString clientName;
    QString password;  // register-openvpn only
};

// Replies in this file tell the outcome under "success", while the service routes use "status".
PanelReply provisioningFailure(int status, const QString &message)
{
    return PanelReply::json(status, Json{{"success", false}, {"message", str(message)}});
}

PanelReply provisioningValidation(const char *field, const QString &message)
{
    Json body = {{"success", false}, {"message", str(message)}};
    // Indexing the absent "errors" key creates the object, so a blank ip gives {"errors": {"ip":
    // ["The ip field is required."]}} beside the same text in "message".
    body["errors"][field] = Json::array({str(message)});
    return PanelReply::json(422, body);
}

bool hasApiToken(const PanelRequest &request, const PanelKeys &keys)
{
    // With no token configured, every request is refused; without the first test, an empty header
    // would equal an empty token and pass.
    return !keys.apiToken.isEmpty() && request.header("X-API-Token") == keys.apiToken.toUtf8();
}

// Checks credentials and body; answers the failure to send when they fail.
std::variant<Provisioning, PanelReply> readProvisioning(const PanelState &state, const PanelKeys &keys,
                                                        const PanelRequest &request, bool withPassword)
{
    // The token is checked before the body is parsed, so a caller without it gets 401 whatever the
    // body holds.
    if (!hasApiToken(request, keys))
        return provisioningFailure(401, QStringLiteral("Invalid API token."));
    const auto body = parseJsonBody(request);
    // Text that doesn't parse and valid JSON of another kind, such as [], both end here; the
    // lookups below need an object.
    if (!body || !body->is_object())
        return provisioningFailure(400, QStringLiteral("The request body must be a JSON object."));
    // A missing key and a value that isn't a string both become empty text, so {"ip": 5} is
    // answered as if ip were absent and no conversion can throw.
    const auto text = [&](const char *key) {
        const auto found = body->find(key);
        return found != body->end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                            : QString();
    };
    // The password isn't trimmed, since spaces may belong to it: "  " counts as a password, while
    // a client name of "  " counts as missing.
    Provisioning fields{text("ip").trimmed(), text("client_name").trimmed(), text("password")};
    if (fields.ip.isEmpty())
        return provisioningValidation("ip", QStringLiteral("The ip field is required."));
    if (fields.clientName.isEmpty())
        return provisioningValidation("client_name", QStringLiteral("The client name field is required."));
    if (withPassword && fields.password.isEmpty())
        return provisioningValidation("password", QStringLiteral("The password field is required."));
    // Runs after the empty checks, so that a blank ip is reported as required and not as an
    // unknown node.
    if (!state.isNodeAddress(fields.ip))
        return provisioningValidation("ip", QStringLiteral("No node has the address %1.").arg(fields.ip));
    return fields;
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Json newVless(PanelState &state, const Provisioning &request)
{
    const QString uuid = newUuid();
    const QString publicKey = state.nodeRealityPublicKey(request.ip);
    const QString shortId = randomHex(4);
    const QString sni = QStringLiteral("www.microsoft.com");
    const QString url = QStringLiteral("vless://%1@%2:443?encryption=none&flow=xtls-rprx-vision&security=reality"
                                       "&sni=%3&fp=chrome&pbk=%4&sid=%5&type=tcp#%6")
                            .arg(uuid, request.ip, sni, publicKey, shortId, request.clientName);
    return Json{{"username", str(request.clientName)}, {"port", 443},          {"public_key", str(publicKey)},
                {"server_ip", str(request.ip)},        {"short_id", str(shortId)}, {"sni", str(sni)},
                {"uuid", str(uuid)},                   {"vless_url", str(url)}};
}

// VMess as the client sends it: AES-128-GCM over a WebSocket on the node's
// path, without TLS, to the node by its catalogue name (also the Host header).
Json newVmess(PanelState &state, const Provisioning &request)
{
    const QString uuid = newUuid();
    const QString path = state.nodeVmessPath(request.ip);
    const QString domain = state.nodeDomain(request.ip);
    const QString host = domain.isEmpty() ? request.ip : domain;
    const Json link = {{"v", "2"},
                       {"ps", str(request.clientName)},
                       {"add", str(host)},
                       {"port", "443"},
                       {"id", str(uuid)},
                       {"aid", "0"},
                       {"scy", "aes-128-gcm"},
                       {"net", "ws"},
                       {"type", "none"},
                       {"host", str(host)},
                       {"path", str(path)},
                       {"tls", ""}};
    const QString url = QStringLiteral("vmess://") + QString::fromLatin1(QByteArray::fromStdString(link.dump()).toBase64());
    return Json{{"username", str(request.clientName)}, {"port", 443},       {"path", str(path)},
                {"server_ip", str(request.ip)},        {"uuid", str(uuid)}, {"vmess_url", str(url)}};
}

Json newWireguard(PanelState &state, const Provisioning &request, int clientNumber)
{
    const QString address = QStringLiteral("10.8.0.") + QString::number(clientNumber + 2);
    // The account's own key pair: its private half goes to the client in the
    // text and stays in the account; the node's peer entry takes the public half.
    const KeyPair client = newKeyPair();
    const QString config = QStringLiteral("[Interface]\n"
                                          "PrivateKey = %1\n"
                                          "Address = %2/32\n"
                                          "DNS = 1.1.1.1\n"
                                          "\n"
                                          "[Peer]\n"
                                          "PublicKey = %3\n"
                                          "PresharedKey = %4\n"
                                          "AllowedIPs = 0.0.0.0/0, ::/0\n"
                                          "Endpoint = %5:51820\n"
                                          "PersistentKeepalive = 25\n")
                               .arg(wireguardKeyText(client.privateKey), address, state.nodePublicKey(request.ip),
                                    randomKey(), request.ip);
    return Json{{"config", str(config)}, {"ip", str(address)}, {"name", str(request.clientName)}, {"qr_code", ""}};
}

// The panel's CA, inline: without one openvpn refuses the profile outright.
QString openvpnCaBlock()
{
    const OpenVpnAuthority &authority = OpenVpnAuthority::instance();
    // The profile is still produced when the authority isn't ready, just without a <ca> block.
    if (!authority.ready())
        return {};
    QString pem = authority.caCertificate();
    // The closing tag has to stand on a line of its own, so a certificate without a final newline
    // gets one.
    if (!pem.endsWith(QLatin1Char('\n')))
        pem += QLatin1Char('\n');
    return QStringLiteral("<ca>\n") + pem + QStringLiteral("</ca>\n");
}

// The profile holds no password: a bare auth-user-pass makes the client supply the credentials
// when it connects. The CA block is appended after arg() has run, so the certificate text takes no
// part in the substitution.
QString openvpnProfile(const Provisioning &request)
{
    return QStringLiteral("client\n"
                          "dev tun\n"
                          "proto udp\n"
                          "remote %1 1194\n"
                          "resolv-retry infinite\n"
                          "nobind\n"
                          "persist-key\n"
                          "persist-tun\n"
                          "auth-user-pass\n"
                          "remote-cert-tls server\n"
                          "data-ciphers AES-256-GCM:AES-128-GCM\n"
                          "verb 3\n"
                          "# account %2\n")
               .arg(request.ip, request.clientName)
        + openvpnCaBlock();
}

// A sing-box protocol: get answers 404 until register created the account.
void addAccountPair(Router &router, PanelState &state, const PanelKeys &keys, const QString &protocol,
                    std::function<Json(const Provisioning &)> create)
{
    // The protocol name is captured by value because the parameter ends with this call, while the
    // handler lives on in the router.
    router.add("POST", QStringLiteral("vpn/get-") + protocol,
               [&state, &keys, protocol](const PanelRequest &request, const QStringList &) {
                   auto read = readProvisioning(state, keys, request, false);
                   if (auto *reply = std::get_if<PanelReply>(&read))
                       return *reply;
                   const auto &fields = std::get<Provisioning>(read);
                   const Json *account = state.protocolAccount(protocol, fields.ip, fields.clientName);
                   if (!account)
                       return provisioningFailure(404, QStringLiteral("User not found."));
                   return PanelReply::json(200, Json{{"success", true}, {"data", *account}});
               });
    // Registering is repeatable: a client that asks again gets 200 and its stored account, with
    // the same uuid or keys as before. New secrets are made only when no account exists.
    router.add("POST", QStringLiteral("vpn/register-") + protocol,
               [&state, &keys, protocol, create](const PanelRequest &request, const QStringList &) {
                   auto read = readProvisioning(state, keys, request, false);
                   if (auto *reply = std::get_if<PanelReply>(&read))
                       return *reply;
                   const auto &fields = std::get<Provisioning>(read);
                   if (const Json *existing = state.protocolAccount(protocol, fields.ip, fields.clientName))
                       return PanelReply::json(
                           200, Json{{"success", true}, {"message", "User already exists."}, {"data", *existing}});
                   // Must run before the account is stored, because the wireguard creator counts
                   // the stored accounts to choose an address.
                   Json account = create(fields);
                   state.setProtocolAccount(protocol, fields.ip, fields.clientName, account);
                   return PanelReply::json(
                       201, Json{{"success", true}, {"message", "User created successfully."}, {"data", account}});
               });
}

PanelReply openvpnGet(PanelState &state, const PanelKeys &keys, const PanelRequest &request)
{
    auto read = readProvisioning(state, keys, request, false);
    if (auto *reply = std::get_if<PanelReply>(&read))
        return *reply;
    const auto &fields = std::get<Provisioning>(read);
    const Json *account = state.protocolAccount(openvpnProtocol, fields.ip, fields.clientName);
    if (!account)
        return provisioningFailure(404, QStringLiteral("User not found."));
    // Only the profile leaves the panel; the salt and hash stored in the same object are held
    // back. The at() call relies on openvpnRegister having written "profile".
    return PanelReply::json(200, Json{{"success", true}, {"data", account->at("profile")}});
}

// Unlike the other protocols' register routes, this one overwrites an existing account, so a
// client changes its password by registering again. The reply holds no profile; that is fetched
// through vpn/get-openvpn.
PanelReply openvpnRegister(PanelState &state, const PanelKeys &keys, const PanelRequest &request)
{
    auto read = readProvisioning(state, keys, request, true);
    if (auto *reply = std::get_if<PanelReply>(&read))
        return *reply;
    const auto &fields = std::get<Provisioning>(read);
    // The password is the client's own; the panel keeps only a hash of it.
    const PasswordHash hash = hashPassword(fields.password);
    // Has to be read before the store below, after which the account exists in either case and a
    // new one would be answered with 200 instead of 201.
    const bool existed = state.protocolAccount(openvpnProtocol, fields.ip, fields.clientName) != nullptr;
    // Salt and hash are raw bytes, which needn't be valid UTF-8, so they are stored as hex to fit
    // in JSON strings.
    state.setProtocolAccount(openvpnProtocol, fields.ip, fields.clientName,
                             Json{{"password_salt", hash.salt.toHex().toStdString()},
                                  {"password_hash", hash.hash.toHex().toStdString()},
                                  {"profile", str(openvpnProfile(fields))}});
    return PanelReply::json(existed ? 200 : 201,
                            Json{{"success", true},
                                 {"message", existed ? "User updated successfully." : "User created successfully."}});
}

// "203.0.113.7:5000" -> "203.0.113.7"
QString hostOf(const QByteArray &hostHeader)
{
    const QString host = QString::fromLatin1(hostHeader);
    // An IPv6 host has colons of its own and is bracketed: in "[::1]:8000" the bracket closes at
    // index 4, so mid(1, 3) gives "::1".
    if (host.startsWith(QLatin1Char('[')))
        return host.mid(1, host.indexOf(QLatin1Char(']')) - 1);
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? host : host.left(colon);
}

}  // namespace

void addProvisioningRoutes(Router &router, PanelState &state, const PanelKeys &keys)
{
    addAccountPair(router, state, keys, QStringLiteral("vless"),
                   [&state](const Provisioning &fields) { return newVless(state, fields); });
    addAccountPair(router, state, keys, QStringLiteral("vmess"),
                   [&state](const Provisioning &fields) { return newVmess(state, fields); });
    addAccountPair(router, state, keys, QStringLiteral("wireguard"), [&state](const Provisioning &fields) {
        // Tunnel addresses are handed out per node in order of registration.
        const int clientsSoFar = state.protocolAccountCount(QStringLiteral("wireguard"), fields.ip);
        return newWireguard(state, fields, clientsSoFar % 250);
    });
    router.add("POST", QStringLiteral("vpn/get-openvpn"),
               [&](const PanelRequest &request, const QStringList &) { return openvpnGet(state, keys, request); });
    router.add("POST", QStringLiteral("vpn/register-openvpn"), [&](const PanelRequest &request, const QStringList &) {
        return openvpnRegister(state, keys, request);
    });
}

// This deletion is kept apart from the client-facing routes, so a caller can register it on a
// router of its choice.
void addNodeServiceRoutes(Router &router, PanelState &state, const PanelKeys &keys)
{
    router.add("DELETE", QStringLiteral("openvpn/clients/{client_name}"),
               [&](const PanelRequest &request, const QStringList &segments) {
                   if (!hasApiToken(request, keys))
                       return provisioningFailure(401, QStringLiteral("Invalid API token."));
                   // Reached under a node's own address, the service speaks for that
                   // node; under any other (loopback in development) for every node.
                   const QString host = hostOf(request.header("Host"));
                   // An empty node tells removeProtocolAccounts to cover all nodes, so a Host that
                   // isn't a node's address widens the deletion.
                   const QString node = state.isNodeAddress(host) ? host : QString();
                   // The client name arrives percent-decoded from the router. Deleting the same
                   // client twice answers 200 and then 404, as nothing is left to remove.
                   if (state.removeProtocolAccounts(openvpnProtocol, segments.value(0), node) == 0)
                       return provisioningFailure(404, QStringLiteral("Client not found."));
                   return PanelReply::json(200, Json{{"success", true}, {"message", "Client deleted."}});
               });
}

}  // namespace duvuzero::devpanel
