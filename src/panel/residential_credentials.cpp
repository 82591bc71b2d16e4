// ApiServices: the credentials of a residential ("Full Mask") proxy.
#include "panel/api_services.h"

#include "core/debug_log.h"
#include "core/preferences.h"
#include "panel/ffixed.h"
#include "panel/shared_client.h"

namespace duvuzero {

// Asks the panel for the login of the proxy with this record's id and lays the answer over the
// record. The record is taken by value, so it stays alive across the co_await. An empty result
// covers a missing token, a failed request and an unusable answer alike; the log line tells them
// apart.
QCoro::Task<std::optional<ResidentialIp>> ApiServices::fetchResidentialIpCredentials(ResidentialIp record)
{
    const QString token = Preferences::instance().getString(QStringLiteral("app_account_token")).value_or(QString());
    if (token.isEmpty()) {
        debugLog(QStringLiteral("fetchResidentialIpCredentials: no app account token"));
        co_return std::nullopt;
    }
    try {
        HeaderList headers;
        headers.append({QByteArray("App-Account-Token"), token.toUtf8()});
        const HttpResponse response = co_await sharedClient().get(FFixed::residentialIpCredentials(record.id), headers,
                                                                  RequestOptions{.sensitive = true});
        const std::optional<Json> &body = response.json;
        if (body && body->is_object()) {
            const auto status = body->find("status");
            const auto details = body->find("residential_ip");
            // The end checks must precede the dereferences. The status is compared as a JSON
            // value, so only boolean true passes, not 1 or "true".
            if (status != body->end() && *status == true && details != body->end() && details->is_object()) {
                const ResidentialIp merged = record.withCredentials(ResidentialIp::fromJson(*details));
                // The merge falls back to the record's own address, so an answer without an ip can
                // still succeed; the port has no such fallback and must be in the answer.
                if (!merged.ip.isEmpty() && !merged.port.isEmpty())
                    co_return merged;
            }
        }
        debugLog(QStringLiteral("fetchResidentialIpCredentials: invalid response for id %1").arg(record.id));
    } catch (const ApiError &error) {
        const QString status = error.response ? QString::number(error.response->status) : QStringLiteral("null");
        const QString message = error.message().isEmpty() ? QStringLiteral("null") : error.message();
        debugLog(QStringLiteral("fetchResidentialIpCredentials error: %1 %2").arg(status, message));
    } catch (const std::exception &error) {
        // A RecordError from ResidentialIp::fromJson, such as a name that is not text, ends here.
        debugLog(QStringLiteral("fetchResidentialIpCredentials error: %1").arg(QString::fromUtf8(error.what())));
    }
    co_return std::nullopt;
}

} // namespace duvuzero
