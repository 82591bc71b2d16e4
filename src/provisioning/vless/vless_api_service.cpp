#include "provisioning/vless/vless_api_service.h"

#include "provisioning/account_requests.h"

namespace duvuzero {

QCoro::Task<VlessUserConfig> VlessApiService::getOrCreateUser(QString clientName)
{
    if (auto existing = co_await fetchUserConfig(clientName))
        co_return std::move(*existing);
    co_return co_await createUser(clientName);
}

QCoro::Task<std::optional<VlessUserConfig>> VlessApiService::fetchUserConfig(QString clientName)
{
    co_return co_await readAccount<VlessUserConfig>(QStringLiteral("vpn/get-vless"), accountRequestBody(ip, clientName),
                                        {QStringLiteral("Failed to fetch user config: "), QStringLiteral("Error fetching user config: "), false});
}

QCoro::Task<VlessUserConfig> VlessApiService::createUser(QString clientName)
{
    co_return co_await registerAccount<VlessUserConfig>(QStringLiteral("vpn/register-vless"),
                                            accountRequestBody(ip, clientName),
                                            {QStringLiteral("Failed to create user: "), QStringLiteral("Error creating user: "), false});
}

} // namespace duvuzero
