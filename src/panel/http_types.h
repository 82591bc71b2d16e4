#pragma once
// What the panel API client sends and receives.
#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace duvuzero {

// Header name and value, in the order they are sent.
using HeaderList = QList<QPair<QByteArray, QByteArray>>;
// Form fields, sent form-encoded in this order.
using FormFields = QList<QPair<QString, QString>>;

struct HttpResponse {
    int status = 0;
    QByteArray contentType;
    // The body decoded as text by the charset of its Content-Type.
    QString text;
    // The body decoded as JSON, when it was declared as JSON and parses.
    std::optional<Json> json;
};

// A failed request: no connection, a time-out, or a status outside 200..299.
// `response` is set when the server answered.
class ApiError : public std::runtime_error {
public:
    ApiError(const QString &message, std::optional<HttpResponse> response = std::nullopt)
        : std::runtime_error(message.toStdString()), response(std::move(response))
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    std::optional<HttpResponse> response;
};

// Headers whose values never reach the log.
bool isCredentialHeader(const QByteArray &name);

} // namespace duvuzero
