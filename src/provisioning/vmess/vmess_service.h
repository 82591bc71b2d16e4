#pragma once
// VMess for one node: this installation's account on the panel turned into a
// sing-box configuration. Failures reach the caller as ProvisioningError.
#include "panel/residential_ip.h"
#include "provisioning/vmess/vmess_user_config.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace duvuzero {

class VmessService {
public:
    VmessService() = delete;

    // The account is always the one of `nodeAddress`; `nodeDomain` is only
    // the outbound's server and WebSocket host.
    static QCoro::Task<QString> getVmessConfigJson(QString nodeDomain, std::optional<ResidentialIp> residential,
                                                   QString nodeAddress);
    static QCoro::Task<QString> generateVmessConfig(QString nodeDomain, std::optional<ResidentialIp> residential,
                                                    QString nodeAddress);
    static QCoro::Task<VmessUserConfig> fetchOrCreateUserConfig(QString nodeAddress);
};

} // namespace duvuzero
