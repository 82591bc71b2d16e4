#include "provisioning/wireguard/wireguard_api_service.h"

#include "provisioning/account_requests.h"

namespace duvuzero {

QCoro::Task<WireguardClientConfig> WireguardApiService::getOrCreateClient(QString clientName)
{
    if (auto existing = co_await getClientConfig(clientName))
        co_return std::move(*existing);
    co_return co_await generateClient(clientName);
}

QCoro::Task<std::optional<WireguardClientConfig>> WireguardApiService::getClientConfig(QString clientName)
{
    co_return co_await readAccount<WireguardClientConfig>(QStringLiteral("vpn/get-wireguard"), accountRequestBody(ip, clientName),
                                        {QStringLiteral("Failed to get client config: "), QStringLiteral("Error getting client config: "), true});
}

QCoro::Task<WireguardClientConfig> WireguardApiService::generateClient(QString clientName)
{
    co_return co_await registerAccount<WireguardClientConfig>(QStringLiteral("vpn/register-wireguard"),
                                            accountRequestBody(ip, clientName),
                                            {QStringLiteral("Failed to generate client: "), QStringLiteral("Error generating client: "), true});
}

} // namespace duvuzero
