#include "panel/one_shot.h"

#include "panel/network.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QUrlQuery>

#include <memory>

namespace duvuzero {

namespace {

QByteArray formEncode(const FormFields &fields)
{
    QByteArray encoded;
    for (const auto &[name, value] : fields) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return encoded;
}

} // namespace

QCoro::Task<HttpResponse> sendOneShot(OneShotRequest request)
{
    QNetworkRequest wire(request.url);
    // Redirects are not followed: a credential header must not travel to another host.
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        wire.setRawHeader(name, value);

    QByteArray payload;
    if (const auto *fields = std::get_if<FormFields>(&request.body)) {
        payload = formEncode(*fields);
        wire.setRawHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    } else if (const auto *raw = std::get_if<QByteArray>(&request.body)) {
        payload = *raw;
    }

    const bool hasBody = !std::holds_alternative<std::monostate>(request.body);
    std::unique_ptr<QNetworkReply> reply(
        hasBody ? networkAccess().sendCustomRequest(wire, request.method, payload)
                : networkAccess().sendCustomRequest(wire, request.method));
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw ApiError(reply->errorString());

    HttpResponse response;
    response.status = status.toInt();
    response.contentType = reply->rawHeader("Content-Type");
    response.text = decodeBodyText(reply->readAll(), response.contentType);
    co_return response;
}

Json decodeJsonBody(const HttpResponse &response)
{
    const Json parsed = Json::parse(response.text.toStdString(), nullptr, false);
    if (parsed.is_discarded())
        throw ApiError(QStringLiteral("Response body is not JSON (status %1)").arg(response.status), response);
    return parsed;
}

} // namespace duvuzero
