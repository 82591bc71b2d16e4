#pragma once
// This installation's VLESS account on one node, read or registered on the panel.
#include "provisioning/vless/vless_user_config.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace duvuzero {

class VlessApiService {
public:
    explicit VlessApiService(QString ip) : ip(std::move(ip)) {}

    // The account, registered first when the panel has none.
    QCoro::Task<VlessUserConfig> getOrCreateUser(QString clientName);
    // The account, or none when the panel answers 404.
    QCoro::Task<std::optional<VlessUserConfig>> fetchUserConfig(QString clientName);
    QCoro::Task<VlessUserConfig> createUser(QString clientName);

    QString ip; // the node address the account is for
};

} // namespace duvuzero
