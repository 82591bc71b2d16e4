#pragma once
// The plain requests of protocol provisioning: one-shot JSON POSTs to the
// panel (and a DELETE to a node) carrying the service's API token instead of
// the user's credentials. Nothing here writes to the log.
#include "core/json.h"
#include "panel/http_types.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace duvuzero {

// "X-API-Token" first, then "Content-Type": "application/json".
HeaderList provisioningHeaders();

// {"ip": ..., "client_name": ...[, "password": ...]} in that order.
QByteArray accountRequestBody(const QString &ip, const QString &clientName,
                              const std::optional<QString> &password = std::nullopt);

// POST of `body` to the panel API base URL followed by `path`.
QCoro::Task<HttpResponse> postToPanel(QString path, QByteArray body);

// The "data" member of a JSON answer, which must be an object. A body that
// is not JSON, not an object, or whose "data" is absent or of another type
// fails with an error naming only the types involved.
Json dataObject(const HttpResponse &response);

// "{status} - {body}", as failure texts quote an answer: the body in its log
// form (credentials redacted), and each of `secrets` the request carried
// (a password the panel may echo) as "<redacted>".
QString statusAndBody(const HttpResponse &response, const QStringList &secrets = {});

} // namespace duvuzero
