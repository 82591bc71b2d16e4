#pragma once
// This installation's VMess account on one node, read or registered on the panel.
#include "provisioning/vmess/vmess_user_config.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace duvuzero {

class VmessApiService {
public:
    explicit VmessApiService(QString ip) : ip(std::move(ip)) {}

    // The account, registered first when the panel has none.
    QCoro::Task<VmessUserConfig> getOrCreateUser(QString clientName);
    // The account, or none when the panel answers 404.
    QCoro::Task<std::optional<VmessUserConfig>> fetchUserConfig(QString clientName);
    QCoro::Task<VmessUserConfig> createUser(QString clientName);

    QString ip; // the node address the account is for
};

} // namespace duvuzero
