#pragma once

#include "demo_catalogue.h"
#include "panel_request.h"
#include "secrets.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <tuple>

namespace duvuzero::devpanel {

struct GuestAccount {
    qint64 id = 0;
    QString email;
    QString appAccountToken;
    QString createdAt;
    std::optional<qint64> linkedAccountId;

    Json toJson() const;
};

struct DeviceInfo {
    QString id;
    QString fingerprint;
    QString platform;
    QString name;
};

struct EmailAccount {
    qint64 id = 0;
    QString name;
    QString slug;
    QString email;
    PasswordHash password;
    QString appAccountToken;
    QString createdAt;
    QString emailVerifiedAt;  // empty: not verified
    DeviceInfo lastDevice;
    int passwordResetRequests = 0;

    Json toJson() const;
};

// What a node keeps for itself and the panel knows: the private halves of
// its REALITY and WireGuard keys (32 bytes each, see key_pairs.h) and the
// path its VMess WebSocket answers on. Each is made when the node's first
// account of that protocol is.
struct NodeSecrets {
    QByteArray realityPrivateKey;
    QByteArray wireguardPrivateKey;
    QString vmessPath;
};

// A protocol account with the node and client it belongs to.
struct ProtocolAccount {
    QString ip;
    QString clientName;
    Json data;
};

struct FeedbackEntry {
    QString email;
    QString subject;
    QString message;
};

// Everything the panel knows, in memory. Seeded with the demo catalogue,
// two notifications and the demo account (demoEmail / demoPassword).
class PanelState {
public:
    static inline const QString demoEmail = QStringLiteral("demo@duvuzero.test");
    static inline const QString demoPassword = QStringLiteral("demo-password");

    PanelState();

    // Guest and e-mail accounts.
    GuestAccount &createGuest(const QString &email);
    GuestAccount *guestByToken(const QString &appAccountToken);
    GuestAccount *guestByEmail(const QString &email);
    EmailAccount &createAccount(const QString &name, const QString &email, const QString &password);
    EmailAccount *accountByEmail(const QString &email);
    EmailAccount *accountById(qint64 id);
    QString issueAccessToken(qint64 accountId);
    EmailAccount *accountByAccessToken(const QString &accessToken);
    // A token the panel issued for an installation (guest or e-mail account).
    bool isAppAccountToken(const QString &token) const;
    // Removes the account and revokes its tokens; linked guests are unlinked.
    void deleteAccount(qint64 id);
    // The guest and e-mail accounts with their tokens, the sing-box protocol
    // accounts and the nodes' secrets as JSON, and back in place of the
    // present ones; restoreAccounts throws a std::exception for a document
    // of another shape and then changes nothing (account_file.cpp).
    Json accountsJson() const;
    void restoreAccounts(const Json &accounts);

    // Protocol accounts ("vless", "vmess", "wireguard", "openvpn") by node
    // address and client name; each is the "data" object (OpenVPN: an
    // object with "password" and "profile").
    const Json *protocolAccount(const QString &protocol, const QString &ip, const QString &clientName) const;
    void setProtocolAccount(const QString &protocol, const QString &ip, const QString &clientName, Json data);
    int protocolAccountCount(const QString &protocol, const QString &ip) const;
    // Removes the client's accounts of `protocol`, on node `ip` or, when it
    // is empty, on every node; answers how many were removed.
    int removeProtocolAccounts(const QString &protocol, const QString &clientName, const QString &ip = {});
    // Every account of `protocol`, by node address and client name.
    QList<ProtocolAccount> protocolAccounts(const QString &protocol) const;

    // A node's WireGuard public key (wg(8)'s text form), its REALITY public
    // key (sing-box's text form) and its VMess WebSocket path, each made on
    // first use and kept with the node's secrets.
    QString nodePublicKey(const QString &ip);
    QString nodeRealityPublicKey(const QString &ip);
    QString nodeVmessPath(const QString &ip);
    // The node's secrets; null for an address that has none yet.
    const NodeSecrets *nodeSecrets(const QString &ip) const;

    // The catalogue of a protocol family ("vless_vmess", "wg_openvpn"), an
    // array of server objects; replaceable by tests.
    const Json *servers(const QString &family) const;
    void setServers(const QString &family, Json servers);
    bool isNodeAddress(const QString &ip) const;
    // The catalogue's domain of the endpoint at `ip`; empty when none has it.
    QString nodeDomain(const QString &ip) const;
    const ResidentialProxy *residentialProxy(qint64 id) const;
    void setResidentialProxy(const ResidentialProxy &proxy);

    const Json &notifications() const { return _notifications; }
    void addNotification(const QString &title, const QString &message);

    QList<FeedbackEntry> &feedback() { return _feedback; }

private:
    const Json *nodeEndpoint(const QString &ip) const;

    qint64 _nextId = 1;
    std::map<qint64, GuestAccount> _guests;
    std::map<qint64, EmailAccount> _accounts;
    std::map<QString, qint64> _accessTokens;
    std::map<std::tuple<QString, QString, QString>, Json> _protocolAccounts;  // protocol, ip, client
    std::map<QString, NodeSecrets> _nodeSecrets;
    std::map<QString, Json> _catalogue;
    std::map<qint64, ResidentialProxy> _residential;
    Json _notifications = Json::array();
    QList<FeedbackEntry> _feedback;
};

}  // namespace duvuzero::devpanel
