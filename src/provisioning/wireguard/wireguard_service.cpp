#include "provisioning/wireguard/wireguard_service.h"

#include "provisioning/provisioning_preferences.h"
#include "provisioning/singbox_config.h"
#include "provisioning/wireguard/wireguard_api_service.h"

namespace duvuzero {

QCoro::Task<QString> WireguardService::getWireguardConfigJson(QString nodeAddress)
{
    co_return co_await generateWireguardConfig(std::move(nodeAddress));
}

QCoro::Task<QString> WireguardService::generateWireguardConfig(QString nodeAddress)
{
    const WireguardClientConfig client = co_await fetchOrCreateClientConfig(nodeAddress);
    const ParsedWireguardConfig parsed = parseWireguardConfig(client.config);
    co_return SingboxConfig::getWireguardConfig(parsed.address, adBlockerEnabled(), parsed.peerAddress, parsed.port,
                                                parsed.publicKey, parsed.privateKey, parsed.presharedKey);
}

QCoro::Task<WireguardClientConfig> WireguardService::fetchOrCreateClientConfig(QString nodeAddress)
{
    WireguardApiService api(nodeAddress);
    co_return co_await api.getOrCreateClient(getUsernameWithPlatform());
}

ParsedWireguardConfig WireguardService::parseWireguardConfig(const QString &text)
{
    return ParsedWireguardConfig::parse(text);
}

QString WireguardService::getUsernameWithPlatform()
{
    return withPlatformSuffix(getUsername());
}

QString WireguardService::getUsername()
{
    return clientBaseName();
}

} // namespace duvuzero
