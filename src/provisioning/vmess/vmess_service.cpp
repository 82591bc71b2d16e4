#include "provisioning/vmess/vmess_service.h"

#include "provisioning/account_fields.h"
#include "provisioning/singbox_config.h"
#include "provisioning/vless/vless_service.h"
#include "provisioning/vmess/vmess_api_service.h"

namespace duvuzero {

QCoro::Task<QString> VmessService::getVmessConfigJson(QString nodeDomain, std::optional<ResidentialIp> residential,
                                                      QString nodeAddress)
{
    co_return co_await generateVmessConfig(std::move(nodeDomain), std::move(residential), std::move(nodeAddress));
}

QCoro::Task<QString> VmessService::generateVmessConfig(QString nodeDomain, std::optional<ResidentialIp> residential,
                                                       QString nodeAddress)
{
    const VmessUserConfig account = co_await fetchOrCreateUserConfig(nodeAddress);
    co_return SingboxConfig::getVmessConfig(VlessService::isAdblockEnabled(), account.path, residential, nodeDomain,
                                            accountPortNumber(account.port), account.uuid);
}

QCoro::Task<VmessUserConfig> VmessService::fetchOrCreateUserConfig(QString nodeAddress)
{
    VmessApiService api(nodeAddress);
    co_return co_await api.getOrCreateUser(VlessService::getUsername());
}

} // namespace duvuzero
