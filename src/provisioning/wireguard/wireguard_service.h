#pragma once
// WireGuard for one node: this installation's client on the panel turned
// into a sing-box configuration. Failures reach the caller as ProvisioningError.
#include "provisioning/wireguard/parsed_wireguard_config.h"
#include "provisioning/wireguard/wireguard_client_config.h"

#include <QCoroTask>
#include <QString>

namespace duvuzero {

class WireguardService {
public:
    WireguardService() = delete;

    static QCoro::Task<QString> getWireguardConfigJson(QString nodeAddress);
    static QCoro::Task<QString> generateWireguardConfig(QString nodeAddress);
    static QCoro::Task<WireguardClientConfig> fetchOrCreateClientConfig(QString nodeAddress);
    static ParsedWireguardConfig parseWireguardConfig(const QString &text);

    static QString getUsernameWithPlatform();
    static QString getUsername();
};

} // namespace duvuzero
