#include "provisioning/wireguard/wireguard_api_service.h"

#include "provisioning/provisioning_error.h"
#include "provisioning/provisioning_request.h"

namespace duvuzero {

QCoro::Task<WireguardClientConfig> WireguardApiService::getOrCreateClient(QString clientName)
{
    if (auto existing = co_await getClientConfig(clientName))
        co_return std::move(*existing);
    co_return co_await generateClient(clientName);
}

QCoro::Task<std::optional<WireguardClientConfig>> WireguardApiService::getClientConfig(QString clientName)
{
    try {
        const HttpResponse response =
            co_await postToPanel(QStringLiteral("vpn/get-wireguard"), accountRequestBody(ip, clientName));
        if (response.status == 404)
            co_return std::nullopt;
        if (response.status != 200)
            throw ProvisioningError(QStringLiteral("Failed to get client config: ") + statusAndBody(response));
        co_return WireguardClientConfig::fromJson(dataObject(response));
    } catch (...) {
        rethrowWrapped(QStringLiteral("Error getting client config: "));
    }
}

QCoro::Task<WireguardClientConfig> WireguardApiService::generateClient(QString clientName)
{
    try {
        const HttpResponse response =
            co_await postToPanel(QStringLiteral("vpn/register-wireguard"), accountRequestBody(ip, clientName));
        if (response.status != 200 && response.status != 201)
            throw ProvisioningError(QStringLiteral("Failed to generate client: ") + statusAndBody(response));
        co_return WireguardClientConfig::fromJson(dataObject(response));
    } catch (...) {
        rethrowWrapped(QStringLiteral("Error generating client: "));
    }
}

} // namespace duvuzero
