#include "account_file.h"

#include "key_pairs.h"

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace duvuzero::devpanel {

namespace {

QString text(const Json &object, const char *key)
{
    const Json &value = object.at(key);
    return value.is_null() ? QString() : QString::fromStdString(value.get<std::string>());
}

std::string base64(const QByteArray &bytes)
{
    return bytes.toBase64().toStdString();
}

QByteArray fromBase64(const Json &object, const char *key)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(object.at(key).get<std::string>()));
}

// The protocols whose accounts outlive the process. OpenVPN's do not: their
// profile carries the CA of this process only (openvpn_authority.h), so the
// client registers them again.
bool isKeptProtocol(const QString &protocol)
{
    return protocol == QLatin1String("vless") || protocol == QLatin1String("vmess")
           || protocol == QLatin1String("wireguard");
}

// A member that files written before it was kept lack: absent reads as empty.
const Json &optionalArray(const Json &document, const char *key)
{
    static const Json empty = Json::array();
    const auto found = document.find(key);
    return found == document.end() ? empty : *found;
}

}  // namespace

Json PanelState::accountsJson() const
{
    Json guests = Json::array();
    for (const auto &[id, guest] : _guests) {
        guests.push_back(Json{{"id", id},
                              {"email", str(guest.email)},
                              {"app_account_token", str(guest.appAccountToken)},
                              {"created_at", str(guest.createdAt)},
                              {"linked_account_id", guest.linkedAccountId ? Json(*guest.linkedAccountId) : Json(nullptr)}});
    }
    Json accounts = Json::array();
    for (const auto &[id, account] : _accounts) {
        accounts.push_back(Json{{"id", id},
                                {"name", str(account.name)},
                                {"slug", str(account.slug)},
                                {"email", str(account.email)},
                                {"password_salt", base64(account.password.salt)},
                                {"password_hash", base64(account.password.hash)},
                                {"app_account_token", str(account.appAccountToken)},
                                {"created_at", str(account.createdAt)},
                                {"email_verified_at", str(account.emailVerifiedAt)},
                                {"last_device", Json{{"id", str(account.lastDevice.id)},
                                                     {"fingerprint", str(account.lastDevice.fingerprint)},
                                                     {"platform", str(account.lastDevice.platform)},
                                                     {"name", str(account.lastDevice.name)}}},
                                {"password_reset_requests", account.passwordResetRequests}});
    }
    Json sessions = Json::array();
    for (const auto &[token, accountId] : _accessTokens)
        sessions.push_back(Json{{"access_token", str(token)}, {"account_id", accountId}});
    Json protocolAccounts = Json::array();
    for (const auto &[key, data] : _protocolAccounts) {
        const auto &[protocol, ip, clientName] = key;
        if (isKeptProtocol(protocol)) {
            protocolAccounts.push_back(
                Json{{"protocol", str(protocol)}, {"ip", str(ip)}, {"client_name", str(clientName)}, {"data", data}});
        }
    }
    Json nodes = Json::array();
    for (const auto &[ip, secrets] : _nodeSecrets) {
        nodes.push_back(Json{{"ip", str(ip)},
                             {"reality_private_key", base64(secrets.realityPrivateKey)},
                             {"wireguard_private_key", base64(secrets.wireguardPrivateKey)},
                             {"vmess_path", str(secrets.vmessPath)}});
    }
    return Json{{"next_id", _nextId},   {"guests", guests},
                {"accounts", accounts}, {"sessions", sessions},
                {"protocol_accounts", protocolAccounts}, {"nodes", nodes}};
}

void PanelState::restoreAccounts(const Json &document)
{
    // Read whole into copies first: a document that fails halfway changes nothing.
    std::map<qint64, GuestAccount> guests;
    for (const Json &entry : document.at("guests")) {
        GuestAccount guest;
        guest.id = entry.at("id").get<qint64>();
        guest.email = text(entry, "email");
        guest.appAccountToken = text(entry, "app_account_token");
        guest.createdAt = text(entry, "created_at");
        if (!entry.at("linked_account_id").is_null())
            guest.linkedAccountId = entry.at("linked_account_id").get<qint64>();
        guests[guest.id] = guest;
    }
    std::map<qint64, EmailAccount> accounts;
    for (const Json &entry : document.at("accounts")) {
        EmailAccount account;
        account.id = entry.at("id").get<qint64>();
        account.name = text(entry, "name");
        account.slug = text(entry, "slug");
        account.email = text(entry, "email");
        account.password = PasswordHash{fromBase64(entry, "password_salt"), fromBase64(entry, "password_hash")};
        account.appAccountToken = text(entry, "app_account_token");
        account.createdAt = text(entry, "created_at");
        account.emailVerifiedAt = text(entry, "email_verified_at");
        const Json &device = entry.at("last_device");
        account.lastDevice = DeviceInfo{text(device, "id"), text(device, "fingerprint"), text(device, "platform"),
                                        text(device, "name")};
        account.passwordResetRequests = entry.at("password_reset_requests").get<int>();
        accounts[account.id] = account;
    }
    std::map<QString, qint64> sessions;
    for (const Json &entry : document.at("sessions"))
        sessions[text(entry, "access_token")] = entry.at("account_id").get<qint64>();
    const qint64 nextId = document.at("next_id").get<qint64>();
    // Those of the protocols not kept stay as they are.
    auto protocolAccounts = _protocolAccounts;
    std::erase_if(protocolAccounts, [](const auto &entry) { return isKeptProtocol(std::get<0>(entry.first)); });
    for (const Json &entry : optionalArray(document, "protocol_accounts")) {
        const QString protocol = text(entry, "protocol");
        if (!isKeptProtocol(protocol))
            throw std::runtime_error("a protocol account of an unknown protocol");
        protocolAccounts[{protocol, text(entry, "ip"), text(entry, "client_name")}] = entry.at("data");
    }
    std::map<QString, NodeSecrets> nodeSecrets;
    for (const Json &entry : optionalArray(document, "nodes")) {
        NodeSecrets secrets{fromBase64(entry, "reality_private_key"), fromBase64(entry, "wireguard_private_key"),
                            text(entry, "vmess_path")};
        for (const QByteArray *key : {&secrets.realityPrivateKey, &secrets.wireguardPrivateKey}) {
            if (!key->isEmpty() && key->size() != x25519KeyBytes)
                throw std::runtime_error("a node key that is not 32 bytes");
        }
        nodeSecrets[text(entry, "ip")] = std::move(secrets);
    }

    _guests = std::move(guests);
    _accounts = std::move(accounts);
    _accessTokens = std::move(sessions);
    _nextId = nextId;
    _protocolAccounts = std::move(protocolAccounts);
    _nodeSecrets = std::move(nodeSecrets);
}

bool AccountFile::load(PanelState &state, QString *error)
{
    QFile file(_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const Json document = Json::parse(file.readAll().toStdString(), nullptr, false);
    try {
        if (document.is_discarded())
            throw std::runtime_error("not JSON");
        state.restoreAccounts(document);
    } catch (const std::exception &failure) {
        if (error)
            *error = QStringLiteral("%1 holds no accounts: %2").arg(_path, QString::fromUtf8(failure.what()));
        return false;
    }
    _lastWritten = state.accountsJson().dump(2);
    return true;
}

bool AccountFile::saveIfChanged(const PanelState &state, QString *error)
{
    std::string content = state.accountsJson().dump(2);
    if (content == _lastWritten)
        return true;
    // Password hashes and tokens: for the owner only, and never half written.
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(content.data(), qint64(content.size())) != qint64(content.size()) || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QFile::setPermissions(_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    _lastWritten = std::move(content);
    return true;
}

}  // namespace duvuzero::devpanel
