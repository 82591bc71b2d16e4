#include "provisioning/vless/vless_api_service.h"

#include "provisioning/provisioning_error.h"
#include "provisioning/provisioning_request.h"

namespace duvuzero {

QCoro::Task<VlessUserConfig> VlessApiService::getOrCreateUser(QString clientName)
{
    if (auto existing = co_await fetchUserConfig(clientName))
        co_return std::move(*existing);
    co_return co_await createUser(clientName);
}

QCoro::Task<std::optional<VlessUserConfig>> VlessApiService::fetchUserConfig(QString clientName)
{
    try {
        const HttpResponse response =
            co_await postToPanel(QStringLiteral("vpn/get-vless"), accountRequestBody(ip, clientName));
        if (response.status == 404)
            co_return std::nullopt;
        if (response.status != 200)
            throw ProvisioningError(QStringLiteral("Failed to fetch user config: %1").arg(response.status));
        co_return VlessUserConfig::fromJson(dataObject(response));
    } catch (...) {
        rethrowWrapped(QStringLiteral("Error fetching user config: "));
    }
}

QCoro::Task<VlessUserConfig> VlessApiService::createUser(QString clientName)
{
    try {
        const HttpResponse response =
            co_await postToPanel(QStringLiteral("vpn/register-vless"), accountRequestBody(ip, clientName));
        if (response.status != 200 && response.status != 201)
            throw ProvisioningError(QStringLiteral("Failed to create user: %1").arg(response.status));
        co_return VlessUserConfig::fromJson(dataObject(response));
    } catch (...) {
        rethrowWrapped(QStringLiteral("Error creating user: "));
    }
}

} // namespace duvuzero
