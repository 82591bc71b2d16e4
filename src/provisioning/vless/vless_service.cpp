#include "provisioning/vless/vless_service.h"

#include "provisioning/account_fields.h"
#include "provisioning/provisioning_preferences.h"
#include "provisioning/singbox_config.h"
#include "provisioning/vless/vless_api_service.h"

namespace duvuzero {

QCoro::Task<QString> VlessService::getVlessConfigJson(std::optional<ResidentialIp> residential, QString nodeAddress)
{
    co_return co_await generateVlessConfig(std::move(residential), std::move(nodeAddress));
}

QCoro::Task<QString> VlessService::generateVlessConfig(std::optional<ResidentialIp> residential, QString nodeAddress)
{
    const VlessUserConfig account = co_await fetchOrCreateUserConfig(nodeAddress);
    co_return SingboxConfig::getVlessConfig(isAdblockEnabled(), account.publicKey, residential, account.serverIp,
                                            accountPortNumber(account.port), account.shortId, account.sni,
                                            account.uuid);
}

QCoro::Task<VlessUserConfig> VlessService::fetchOrCreateUserConfig(QString nodeAddress)
{
    VlessApiService api(nodeAddress);
    co_return co_await api.getOrCreateUser(getUsername());
}

QString VlessService::getUsername()
{
    return clientNameWithPlatform();
}

bool VlessService::isAdblockEnabled()
{
    return adBlockerEnabled();
}

} // namespace duvuzero
