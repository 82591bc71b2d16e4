#include "panel_request.h"

#include "core/json.h"

#include <QRegularExpression>
#include <QUrl>

namespace duvuzero::devpanel {

namespace {

const QString apiPrefix = QStringLiteral("/api/");

// application/x-www-form-urlencoded: "+" is a blank, then percent-decoding.
QString decodeFormComponent(QByteArray component)
{
    component.replace('+', ' ');
    return QUrl::fromPercentEncoding(component);
}

RequestFields parseFormBody(const QByteArray &body)
{
    RequestFields fields;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        fields.insert(decodeFormComponent(name), decodeFormComponent(value));
    }
    return fields;
}

QByteArray multipartBoundary(const QByteArray &contentType)
{
    static const QRegularExpression pattern(QStringLiteral("boundary=\"?([^\";]+)\"?"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(contentType));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// Text parts of a multipart/form-data body; file parts are kept by their
// field name like any other part.
RequestFields parseMultipartBody(const QByteArray &body, const QByteArray &boundary)
{
    static const QRegularExpression namePattern(QStringLiteral("name=\"([^\"]*)\""),
                                                QRegularExpression::CaseInsensitiveOption);
    RequestFields fields;
    const QByteArray delimiter = "--" + boundary;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        qsizetype partStart = position + delimiter.size();
        if (body.mid(partStart, 2) == "--")
            break;  // closing delimiter
        partStart = body.indexOf("\r\n", partStart);
        if (partStart < 0)
            break;
        partStart += 2;
        const qsizetype next = body.indexOf(delimiter, partStart);
        if (next < 0)
            break;
        const QByteArray part = body.mid(partStart, next - partStart);
        const qsizetype headerEnd = part.indexOf("\r\n\r\n");
        if (headerEnd >= 0) {
            const QString partHeaders = QString::fromUtf8(part.left(headerEnd));
            QByteArray content = part.mid(headerEnd + 4);
            if (content.endsWith("\r\n"))
                content.chop(2);
            const auto name = namePattern.match(partHeaders);
            if (name.hasMatch())
                fields.insert(name.captured(1), QString::fromUtf8(content));
        }
        position = next;
    }
    return fields;
}

}  // namespace

QByteArray PanelRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool PanelRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString PanelRequest::bearerToken() const
{
    const QByteArray value = header("Authorization").trimmed();
    if (!value.startsWith("Bearer "))
        return {};
    return QString::fromUtf8(value.mid(7)).trimmed();
}

QString PanelRequest::apiPath() const
{
    return path.startsWith(apiPrefix) ? path.mid(apiPrefix.size()) : QString();
}

RequestFields parseFields(const PanelRequest &request)
{
    const QByteArray contentType = request.header("Content-Type").toLower();
    if (contentType.startsWith("multipart/form-data"))
        return parseMultipartBody(request.body, multipartBoundary(request.header("Content-Type")));
    if (contentType.startsWith("application/json")) {
        RequestFields fields;
        const auto json = parseJsonBody(request);
        if (json && json->is_object()) {
            for (const auto &[key, value] : json->items()) {
                if (value.is_string())
                    fields.insert(QString::fromStdString(key),
                                  QString::fromStdString(value.get<std::string>()));
            }
        }
        return fields;
    }
    return parseFormBody(request.body);
}

std::optional<Json> parseJsonBody(const PanelRequest &request)
{
    Json json = parseOutsideJson(request.body);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

PanelReply PanelReply::json(int status, const Json &body)
{
    return PanelReply{status, QByteArray::fromStdString(body.dump()), "application/json"};
}

PanelReply failure(int status, const QString &message)
{
    return PanelReply::json(status, Json{{"status", false}, {"message", str(message)}});
}

PanelReply validationFailure(const QString &field, const QString &message)
{
    Json body = {{"status", false}, {"message", str(message)}};
    body["errors"][str(field)] = Json::array({str(message)});
    return PanelReply::json(422, body);
}

PanelReply unauthenticated()
{
    return failure(401, QStringLiteral("Unauthenticated."));
}

bool isEmailAddress(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(text).hasMatch();
}

}  // namespace duvuzero::devpanel
