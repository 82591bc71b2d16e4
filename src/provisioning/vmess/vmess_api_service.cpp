#include "provisioning/vmess/vmess_api_service.h"

#include "provisioning/account_requests.h"

namespace duvuzero {

QCoro::Task<VmessUserConfig> VmessApiService::getOrCreateUser(QString clientName)
{
    if (auto existing = co_await fetchUserConfig(clientName))
        co_return std::move(*existing);
    co_return co_await createUser(clientName);
}

QCoro::Task<std::optional<VmessUserConfig>> VmessApiService::fetchUserConfig(QString clientName)
{
    co_return co_await readAccount<VmessUserConfig>(QStringLiteral("vpn/get-vmess"), accountRequestBody(ip, clientName),
                                        {QStringLiteral("Failed to fetch user config: "), QStringLiteral("Error fetching user config: "), false});
}

QCoro::Task<VmessUserConfig> VmessApiService::createUser(QString clientName)
{
    co_return co_await registerAccount<VmessUserConfig>(QStringLiteral("vpn/register-vmess"),
                                            accountRequestBody(ip, clientName),
                                            {QStringLiteral("Failed to create user: "), QStringLiteral("Error creating user: "), false});
}

} // namespace duvuzero
