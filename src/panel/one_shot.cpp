/*
 * Sends one HTTP request and waits for its end in a coroutine. sendOneShot copies the headers,
 * send picks the body form from the variant, and then the reply races a timer that aborts it.
 * Whether a status exists, not its value, decides between an answer and an ApiError. Reading the
 * answer as JSON is a separate step for callers that want it.
 */
#include "panel/one_shot.h"

#include "core/clock.h"
#include "panel/network.h"

#include <QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace duvuzero {

namespace {

QByteArray formEncode(const FormFields &fields)
{
    QByteArray encoded;
    for (const auto &[name, value] : fields) {
        if (!encoded.isEmpty())
            encoded += '&';
        // Names and values are percent-encoded as UTF-8, so the added "=" and "&" stay the only
        // separators: the field "a b" with the value "1&2" gives a%20b=1%262.
        encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return encoded;
}

// Each field one text part; the part set carries its own boundary.
QHttpMultiPart *multipartBody(const FormFields &fields)
{
    auto *parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : fields) {
        QHttpPart part;
        QString quoted = name;
        // A bare quote would end the name parameter early; a"b is sent as a%22b.
        quoted.replace(QLatin1Char('"'), QStringLiteral("%22"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(quoted).toUtf8());
        part.setBody(value.toUtf8());
        parts->append(part);
    }
    return parts;
}

QNetworkReply *send(QNetworkRequest &wire, const OneShotRequest &request)
{
    QNetworkAccessManager &manager = networkAccess();
    if (const auto *fields = std::get_if<FormFields>(&request.body)) {
        // Set after the caller's headers were copied, so it replaces a Content-Type given there.
        wire.setRawHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
        return manager.sendCustomRequest(wire, request.method, formEncode(*fields));
    }
    if (const auto *multipart = std::get_if<MultipartFields>(&request.body)) {
        // The part set's own Content-Type (with its boundary) replaces any other.
        wire.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        QHttpMultiPart *parts = multipartBody(multipart->fields);
        QNetworkReply *reply = manager.sendCustomRequest(wire, request.method, parts);
        // The manager does not take ownership of the parts, and they must last as long as the
        // upload reads them. As a child of the reply they are deleted together with it.
        parts->setParent(reply);
        return reply;
    }
    if (const auto *raw = std::get_if<QByteArray>(&request.body))
        return manager.sendCustomRequest(wire, request.method, *raw);
    return manager.sendCustomRequest(wire, request.method);
}

} // namespace

QCoro::Task<HttpResponse> sendOneShot(OneShotRequest request)
{
    QNetworkRequest wire(request.url);
    // Redirects are not followed: a credential header must not travel to another host.
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        wire.setRawHeader(name, value);

    ReplyPointer reply(send(wire, request));

    // One overall limit: a peer that accepts the connection and never
    // finishes its answer ends as a transport failure, not a wait for ever.
    bool timedOut = false;
    // Turns null once the reply is deleted, so the timer's callback cannot abort a dead object.
    QPointer<QNetworkReply> guard(reply.get());
    Timer limit(Clock::instance(), request.limit, Timer::Kind::OneShot, [&timedOut, guard] {
        timedOut = true;
        if (guard)
            guard->abort();
    });
    // Resumes when the reply finishes, which an abort by the timer also brings about; timedOut
    // then tells the two cases apart.
    co_await reply.get();
    limit.cancel();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tested before the status: headers may have arrived before the abort, and the status would
    // then be valid although the body is incomplete. The limit is shown in whole seconds, 30000 ms
    // as 30.
    if (timedOut)
        throw ApiError(QStringLiteral("The request timed out after %1 s").arg(request.limit.count() / 1000));
    // An HTTP error such as 404 has a status and passes on as an ordinary answer.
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
    const Json parsed = parseOutsideJson(response.text);
    // The error carries the response, so a catcher can still look at its status and text.
    if (parsed.is_discarded())
        throw ApiError(QStringLiteral("Response body is not JSON (status %1)").arg(response.status), response);
    return parsed;
}

} // namespace duvuzero
