#pragma once
// OpenVPN for one node: this installation's account (client name, password,
// profile) from the panel, and its deletion on the node's own management
// service. Failures reach the caller as ProvisioningError.
#include "provisioning/openvpn/openvpn_user_config.h"

#include <QCoroTask>
#include <QString>

namespace duvuzero {

class OpenVpnService {
public:
    OpenVpnService() = delete;

    static QCoro::Task<OpenVpnUserConfig> getUserConfig(QString nodeAddress);
    static QCoro::Task<OpenVpnUserConfig> fetchOrCreateUserConfig(QString nodeAddress);
    // Deletes the account on the management service at `base`
    // ("http://{node}:{port}", see managementBaseUrl); true once deleted.
    static QCoro::Task<bool> deleteUser(QString base);

    // "http://{node}:{nodeServicePort}" for a node address; fails with a
    // ProvisioningError when the address is no plain IP address or host name.
    static QString managementBaseUrl(const QString &nodeAddress);
    // The port of the nodes' management service: 5000 unless set otherwise.
    static quint16 nodeServicePort();
    static void setNodeServicePort(quint16 port);

    static QString getUsernameWithPlatform();
    static QString getUsername();
    static QString generateAndStoreUsername();
    static QString getPassword();
    static QString generateAndStorePassword();
};

} // namespace duvuzero
