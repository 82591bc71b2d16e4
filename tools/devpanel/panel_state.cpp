#include "panel_state.h"

#include "key_pairs.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace duvuzero::devpanel {

namespace {

constexpr int tokenBytes = 32;

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz000Z"));
}

Json textOrNull(const QString &text)
{
    return text.isEmpty() ? Json(nullptr) : Json(str(text));
}

QString slugOf(const QString &name, qint64 id)
{
    QString slug = name.toLower();
    slug.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    slug.remove(QRegularExpression(QStringLiteral("^-+|-+$")));
    if (slug.isEmpty())
        slug = QStringLiteral("user");
    return slug + QLatin1Char('-') + QString::number(id);
}

}  // namespace

Json GuestAccount::toJson() const
{
    return Json{
        {"id", id},
        {"name", "Guest"},
        {"email", str(email)},
        {"app_account_token", str(appAccountToken)},
        {"is_guest", true},
        {"is_temporary", !linkedAccountId.has_value()},
        {"created_at", str(createdAt)},
    };
}

Json EmailAccount::toJson() const
{
    return Json{
        {"id", id},
        {"app_account_token", str(appAccountToken)},
        {"name", str(name)},
        {"slug", str(slug)},
        {"email", str(email)},
        {"email_verified_at", textOrNull(emailVerifiedAt)},
        {"created_at", str(createdAt)},
        {"reseller_id", nullptr},
    };
}

PanelState::PanelState()
{
    DemoCatalogue demo = buildDemoCatalogue();
    _catalogue[vlessVmessFamily] = std::move(demo.vlessVmess);
    _catalogue[wgOpenvpnFamily] = std::move(demo.wgOpenvpn);
    for (const ResidentialProxy &proxy : std::as_const(demo.residential))
        _residential[proxy.id] = proxy;

    addNotification(QStringLiteral("Welcome to DuvuzERO"),
                    QStringLiteral("Your connection is private from the first tap."));
    addNotification(QStringLiteral("New locations"),
                    QStringLiteral("Zurich and Mumbai are now available."));

    EmailAccount &demoAccount = createAccount(QStringLiteral("Demo User"), demoEmail, demoPassword);
    demoAccount.emailVerifiedAt = demoAccount.createdAt;
}

GuestAccount &PanelState::createGuest(const QString &email)
{
    const qint64 id = _nextId++;
    GuestAccount &guest = _guests[id];
    guest.id = id;
    guest.email = email;
    guest.appAccountToken = randomHex(tokenBytes);
    guest.createdAt = now();
    return guest;
}

GuestAccount *PanelState::guestByToken(const QString &appAccountToken)
{
    for (auto &[id, guest] : _guests) {
        if (!appAccountToken.isEmpty() && guest.appAccountToken == appAccountToken)
            return &guest;
    }
    return nullptr;
}

GuestAccount *PanelState::guestByEmail(const QString &email)
{
    for (auto &[id, guest] : _guests) {
        if (guest.email.compare(email, Qt::CaseInsensitive) == 0)
            return &guest;
    }
    return nullptr;
}

EmailAccount &PanelState::createAccount(const QString &name, const QString &email, const QString &password)
{
    const qint64 id = _nextId++;
    EmailAccount &account = _accounts[id];
    account.id = id;
    account.name = name;
    account.slug = slugOf(name, id);
    account.email = email;
    account.password = hashPassword(password);
    account.appAccountToken = randomHex(tokenBytes);
    account.createdAt = now();
    return account;
}

EmailAccount *PanelState::accountByEmail(const QString &email)
{
    for (auto &[id, account] : _accounts) {
        if (account.email.compare(email, Qt::CaseInsensitive) == 0)
            return &account;
    }
    return nullptr;
}

EmailAccount *PanelState::accountById(qint64 id)
{
    const auto found = _accounts.find(id);
    return found == _accounts.end() ? nullptr : &found->second;
}

QString PanelState::issueAccessToken(qint64 accountId)
{
    const QString token = randomHex(tokenBytes);
    _accessTokens[token] = accountId;
    return token;
}

EmailAccount *PanelState::accountByAccessToken(const QString &accessToken)
{
    const auto found = _accessTokens.find(accessToken);
    return found == _accessTokens.end() ? nullptr : accountById(found->second);
}

bool PanelState::isAppAccountToken(const QString &token) const
{
    if (token.isEmpty())
        return false;
    for (const auto &[id, guest] : _guests) {
        if (guest.appAccountToken == token)
            return true;
    }
    for (const auto &[id, account] : _accounts) {
        if (account.appAccountToken == token)
            return true;
    }
    return false;
}

void PanelState::deleteAccount(qint64 id)
{
    _accounts.erase(id);
    std::erase_if(_accessTokens, [id](const auto &entry) { return entry.second == id; });
    for (auto &[guestId, guest] : _guests) {
        if (guest.linkedAccountId == id)
            guest.linkedAccountId.reset();
    }
}

const Json *PanelState::protocolAccount(const QString &protocol, const QString &ip,
                                        const QString &clientName) const
{
    const auto found = _protocolAccounts.find({protocol, ip, clientName});
    return found == _protocolAccounts.end() ? nullptr : &found->second;
}

void PanelState::setProtocolAccount(const QString &protocol, const QString &ip,
                                    const QString &clientName, Json data)
{
    _protocolAccounts[{protocol, ip, clientName}] = std::move(data);
}

int PanelState::protocolAccountCount(const QString &protocol, const QString &ip) const
{
    return int(std::count_if(_protocolAccounts.begin(), _protocolAccounts.end(), [&](const auto &entry) {
        return std::get<0>(entry.first) == protocol && std::get<1>(entry.first) == ip;
    }));
}

int PanelState::removeProtocolAccounts(const QString &protocol, const QString &clientName,
                                       const QString &ip)
{
    return int(std::erase_if(_protocolAccounts, [&](const auto &entry) {
        const auto &[entryProtocol, entryIp, entryClient] = entry.first;
        return entryProtocol == protocol && entryClient == clientName && (ip.isEmpty() || entryIp == ip);
    }));
}

QList<ProtocolAccount> PanelState::protocolAccounts(const QString &protocol) const
{
    QList<ProtocolAccount> found;
    for (const auto &[key, data] : _protocolAccounts) {
        const auto &[entryProtocol, ip, clientName] = key;
        if (entryProtocol == protocol)
            found.append(ProtocolAccount{ip, clientName, data});
    }
    return found;
}

QString PanelState::nodePublicKey(const QString &ip)
{
    QByteArray &key = _nodeSecrets[ip].wireguardPrivateKey;
    if (key.isEmpty())
        key = newKeyPair().privateKey;
    return wireguardKeyText(publicKeyOf(key));
}

QString PanelState::nodeRealityPublicKey(const QString &ip)
{
    QByteArray &key = _nodeSecrets[ip].realityPrivateKey;
    if (key.isEmpty())
        key = newKeyPair().privateKey;
    return realityKeyText(publicKeyOf(key));
}

QString PanelState::nodeVmessPath(const QString &ip)
{
    QString &path = _nodeSecrets[ip].vmessPath;
    if (path.isEmpty())
        path = QStringLiteral("/ws-") + randomHex(4);
    return path;
}

const NodeSecrets *PanelState::nodeSecrets(const QString &ip) const
{
    const auto found = _nodeSecrets.find(ip);
    return found == _nodeSecrets.end() ? nullptr : &found->second;
}

const Json *PanelState::servers(const QString &family) const
{
    const auto found = _catalogue.find(family);
    return found == _catalogue.end() ? nullptr : &found->second;
}

void PanelState::setServers(const QString &family, Json servers)
{
    _catalogue[family] = std::move(servers);
}

const Json *PanelState::nodeEndpoint(const QString &ip) const
{
    // Catalogues set by tests may be of any shape: look only where objects are.
    const auto member = [](const Json &object, const char *key) -> const Json & {
        static const Json none;
        if (!object.is_object())
            return none;
        const auto found = object.find(key);
        return found == object.end() ? none : *found;
    };
    const Json wanted = str(ip);
    for (const auto &[family, servers] : _catalogue) {
        for (const Json &server : servers) {
            for (const Json &subServer : member(server, "sub_servers")) {
                for (const Json &endpoint : member(member(subServer, "vps_group"), "servers")) {
                    if (member(endpoint, "ip_address") == wanted)
                        return &endpoint;
                }
            }
        }
    }
    return nullptr;
}

bool PanelState::isNodeAddress(const QString &ip) const
{
    return nodeEndpoint(ip) != nullptr;
}

QString PanelState::nodeDomain(const QString &ip) const
{
    const Json *endpoint = nodeEndpoint(ip);
    if (!endpoint)
        return {};
    const auto domain = endpoint->find("domain");
    return domain != endpoint->end() && domain->is_string() ? QString::fromStdString(domain->get<std::string>())
                                                            : QString();
}

const ResidentialProxy *PanelState::residentialProxy(qint64 id) const
{
    const auto found = _residential.find(id);
    return found == _residential.end() ? nullptr : &found->second;
}

void PanelState::setResidentialProxy(const ResidentialProxy &proxy)
{
    _residential[proxy.id] = proxy;
}

void PanelState::addNotification(const QString &title, const QString &message)
{
    const qint64 id = qint64(_notifications.size()) + 1;
    // Newest first, as the panel lists them.
    _notifications.insert(_notifications.begin(),
                          Json{{"id", id}, {"title", str(title)}, {"message", str(message)},
                               {"created_at", str(now())}});
}

}  // namespace duvuzero::devpanel
