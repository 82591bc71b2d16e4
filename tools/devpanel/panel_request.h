#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <optional>

namespace duvuzero::devpanel {

using Json = nlohmann::ordered_json;

// One request as the panel received it; also the entry of the request log.
struct PanelRequest {
    QByteArray method;  // "GET", "POST", "DELETE", ...
    QString path;       // decoded, e.g. "/api/guest/user/abc"
    QString encodedPath;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool toNodeService = false;  // arrived at the node management listener

    // Header value by case-insensitive name; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // The token after "Bearer " in "Authorization"; empty when there is none.
    QString bearerToken() const;
    // The path after "/api/" (decoded); empty for paths outside the API.
    QString apiPath() const;
};

// Fields of a form-encoded, multipart or JSON-object body, by name.
// Non-text JSON values are left out.
using RequestFields = QMap<QString, QString>;
RequestFields parseFields(const PanelRequest &request);

// The body as a JSON value; nullopt when it does not parse.
std::optional<Json> parseJsonBody(const PanelRequest &request);

struct PanelReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QByteArray cacheControl = "no-store";

    static PanelReply json(int status, const Json &body);
};

// Shapes shared by the endpoints.
PanelReply failure(int status, const QString &message);
PanelReply validationFailure(const QString &field, const QString &message);
PanelReply unauthenticated();

bool isEmailAddress(const QString &text);

inline std::string str(const QString &text) { return text.toStdString(); }

}  // namespace duvuzero::devpanel
