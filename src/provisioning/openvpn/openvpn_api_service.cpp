/*
 * Reads, registers and deletes one OpenVPN account over HTTP. Reading and registering go through
 * postToPanel with ip in the request body, while deleting sends a request straight to the URL held
 * in ip, so an object must be built with the form of ip that its use needs. A 404 on reading means
 * there is no account, which makes getOrCreateUserConfig register one and read again.
 */
#include "provisioning/openvpn/openvpn_api_service.h"

#include "panel/api_services.h"
#include "panel/log_redaction.h"
#include "panel/one_shot.h"
#include "panel/record_fields.h"
#include "provisioning/node_address.h"
#include "provisioning/provisioning_error.h"
#include "provisioning/provisioning_request.h"

namespace duvuzero {

HeaderList OpenVpnApiService::_headers() const
{
    return provisioningHeaders();
}

QCoro::Task<QString> OpenVpnApiService::getOrCreateUserConfig(QString clientName, QString password)
{
    if (auto existing = co_await getUserConfig(clientName))
        co_return std::move(*existing);
    // Registering yields no profile, so a second read has to fetch it. The password is sent on
    // this path only.
    co_await addUser(clientName, password);
    if (auto created = co_await getUserConfig(clientName))
        co_return std::move(*created);
    // The account was accepted, yet the second read still answered 404.
    throw ProvisioningError(QStringLiteral("Failed to get config after creating user"));
}

QCoro::Task<std::optional<QString>> OpenVpnApiService::getUserConfig(QString clientName)
{
    try {
        const HttpResponse response =
            co_await postToPanel(QStringLiteral("vpn/get-openvpn"), accountRequestBody(ip, clientName));
        if (response.status == 404)
            co_return std::nullopt;
        if (response.status != 200)
            throw ProvisioningError(QStringLiteral("Failed to get user config: ") + statusAndBody(response));
        const Json body = decodeJsonBody(response);
        if (!body.is_object())
            RecordReader::wrongType("", "object", body);
        const Json *data = RecordReader(body).find("data");
        // A 200 answer without "data" is a failure, not a missing account, so it does not lead to
        // registration.
        if (!data)
            throw ProvisioningError(QStringLiteral("Failed to get user config: ") + bodyForLog(response.text));
        if (!data->is_string())
            RecordReader::wrongType("data", "string", *data);
        co_return toQString(data->get_ref<const std::string &>());
    } catch (...) {
        // Errors thrown inside the try block pass through here too, so their own text follows this
        // prefix.
        rethrowWrapped(QStringLiteral("Error getting user config: "));
    }
}

QCoro::Task<bool> OpenVpnApiService::addUser(QString clientName, QString password)
{
    try {
        const HttpResponse response = co_await postToPanel(QStringLiteral("vpn/register-openvpn"),
                                                           accountRequestBody(ip, clientName, password));
        if (response.status != 200 && response.status != 201)
            throw ProvisioningError(QStringLiteral("Failed to add user: ") + statusAndBody(response, {password}));
        co_return true;
    } catch (...) {
        rethrowWrapped(QStringLiteral("Error adding user: "));
    }
}

QCoro::Task<bool> OpenVpnApiService::deleteUser(QString clientName)
{
    try {
        // Here ip has to be a full base URL; a bare host name has no scheme and is refused before
        // anything is sent.
        const auto base = checkedServiceBase(ip);
        if (!base)
            throw ProvisioningError(QStringLiteral("Invalid node management URL"));
        QUrl url = *base;
        // StrictMode takes the path as already encoded, so the client name must be escaped before
        // it is appended, or a slash in it would add a path segment.
        url.setPath(QStringLiteral("/api/openvpn/clients/") + ApiServices::encoded(clientName), QUrl::StrictMode);
        OneShotRequest request;
        request.method = "DELETE";
        request.url = url;
        request.headers = _headers();
        const HttpResponse response = co_await sendOneShot(std::move(request));
        if (response.status != 200 && response.status != 204)
            throw ProvisioningError(QStringLiteral("Failed to delete user: %1").arg(response.status));
        co_return true;
    } catch (...) {
        rethrowWrapped(QStringLiteral("Error deleting user: "));
    }
}

} // namespace duvuzero
