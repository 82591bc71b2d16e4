#pragma once
// This installation's WireGuard client on one node, read or generated on the panel.
#include "provisioning/wireguard/wireguard_client_config.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace duvuzero {

class WireguardApiService {
public:
    explicit WireguardApiService(QString ip) : ip(std::move(ip)) {}

    // The client, generated first when the panel has none.
    QCoro::Task<WireguardClientConfig> getOrCreateClient(QString clientName);
    // The client, or none when the panel answers 404.
    QCoro::Task<std::optional<WireguardClientConfig>> getClientConfig(QString clientName);
    QCoro::Task<WireguardClientConfig> generateClient(QString clientName);

    QString ip; // the node address the client is for
};

} // namespace duvuzero
