#pragma once
// VLESS for one node: this installation's account on the panel turned into a
// sing-box configuration. Failures reach the caller as ProvisioningError.
#include "panel/residential_ip.h"
#include "provisioning/vless/vless_user_config.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace duvuzero {

class VlessService {
public:
    VlessService() = delete;

    static QCoro::Task<QString> getVlessConfigJson(std::optional<ResidentialIp> residential, QString nodeAddress);
    static QCoro::Task<QString> generateVlessConfig(std::optional<ResidentialIp> residential, QString nodeAddress);
    static QCoro::Task<VlessUserConfig> fetchOrCreateUserConfig(QString nodeAddress);

    // The client name the panel knows this installation by (VLESS and VMess).
    static QString getUsername();
    // Ad blocking: "adBlockerEnabled" when stored, else "dnsLeakProtection".
    static bool isAdblockEnabled();
};

} // namespace duvuzero
