#include "provisioning/provisioning_request.h"

#include "core/settings.h"
#include "panel/api_services.h"
#include "panel/log_redaction.h"
#include "panel/one_shot.h"
#include "panel/record_fields.h"

namespace duvuzero {

HeaderList provisioningHeaders()
{
    HeaderList headers;
    headers.append({QByteArray("X-API-Token"), Settings::instance().apiToken.toUtf8()});
    headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    return headers;
}

QByteArray accountRequestBody(const QString &ip, const QString &clientName, const std::optional<QString> &password)
{
    Json body = Json::object();
    body["ip"] = toStdString(ip);
    body["client_name"] = toStdString(clientName);
    if (password)
        body["password"] = toStdString(*password);
    return QByteArray::fromStdString(body.dump());
}

QCoro::Task<HttpResponse> postToPanel(QString path, QByteArray body)
{
    OneShotRequest request;
    request.method = "POST";
    request.url = ApiServices::panelUrl(path);
    request.headers = provisioningHeaders();
    request.body = std::move(body);
    co_return co_await sendOneShot(std::move(request));
}

Json dataObject(const HttpResponse &response)
{
    const Json body = decodeJsonBody(response);
    if (!body.is_object())
        RecordReader::wrongType("", "object", body);
    const auto data = body.find("data");
    if (data == body.end())
        throw RecordError("data", "missing");
    if (!data->is_object())
        RecordReader::wrongType("data", "object", *data);
    return *data;
}

QString statusAndBody(const HttpResponse &response, const QStringList &secrets)
{
    return QStringLiteral("%1 - %2").arg(response.status).arg(withoutSecrets(bodyForLog(response.text), secrets));
}

} // namespace duvuzero
