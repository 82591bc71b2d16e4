/*
 * Sends GET requests and turns each answer into an HttpResponse or an ApiError. get() merges the
 * headers, adds the stored credentials and awaits the reply while two timers and a size check may
 * abort it. The body then goes through readBody, here or on a worker, and the failure text it sets
 * or leaves empty decides between throwing and returning. The client keeps nothing between
 * requests: credentials are looked up in the preferences each time.
 */
#include "panel/shared_client.h"

#include "core/clock.h"
#include "core/debug_log.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "panel/network.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace duvuzero {

namespace {

// get() works on a copy, so the headers of one request do not reach the next.
const HeaderList defaultHeaders{
    {"Content-Type", "application/json"},
    {"Accept", "application/json"},
};

// Replaces the value of a header whose name matches in any letter case, else appends it. A
// caller's "content-type" thus changes the value of the default "Content-Type", which keeps its
// spelling and place, and no second entry appears.
void setHeader(HeaderList &headers, const QByteArray &name, const QByteArray &value)
{
    for (auto &[existing, existingValue] : headers) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0) {
            existingValue = value;
            return;
        }
    }
    headers.append({name, value});
}

// The answer's body as text, its log form and, when declared as JSON, its
// parse; `failure` is set when the status or the JSON is not acceptable.
struct ReadBody {
    QString text;
    QString logBody;
    std::optional<Json> json;
    QString failure;
};

// Takes all its input as arguments and never touches the reply, so get() can run it on either
// thread. The text is filled in even when `failure` is set, because the ApiError carries it.
ReadBody readBody(const QByteArray &bytes, const QByteArray &contentType, int status, bool sensitive,
                  const QUrl &url)
{
    ReadBody body;
    body.text = decodeBodyText(bytes, contentType);
    // With the placeholder set here, get() can write its [RESPONSE] line without looking at the
    // option again.
    body.logBody = sensitive ? QStringLiteral("<redacted>") : bodyForLog(body.text);
    // The status is judged before the JSON: a 404 with a JSON body fails by its status and leaves
    // `json` empty.
    if (status < 200 || status > 299) {
        body.failure = QStringLiteral("The request returned status %1: %2").arg(status).arg(url.toString());
    } else if (isJsonContentType(contentType)) {
        // Only a body declared as JSON is parsed. A 200 answer of type text/plain succeeds with
        // `json` empty and its content in `text`.
        Json parsed = parseOutsideJson(body.text);
        if (parsed.is_discarded())
            body.failure = QStringLiteral("The response declared as JSON does not parse: %1").arg(url.toString());
        else
            body.json = std::move(parsed);
    }
    return body;
}

} // namespace

HeaderList SharedClient::withCredentials(const QUrl &url, HeaderList headers) const
{
    Preferences &preferences = Preferences::instance();
    const std::optional<QString> appAccountToken = preferences.getString(QStringLiteral("app_account_token"));
    const std::optional<QString> token = preferences.getString(QStringLiteral("token"));
    if (token)
        setHeader(headers, "Authorization", "Bearer " + token->toUtf8());
    if (appAccountToken && !appAccountToken->isEmpty()
        && url.toString().startsWith(Settings::instance().panelApiUrl))
        setHeader(headers, "App-Account-Token", appAccountToken->toUtf8());
    return headers;
}

QCoro::Task<HttpResponse> SharedClient::get(QUrl url, HeaderList headers, RequestOptions options)
{
    HeaderList merged = defaultHeaders;
    for (const auto &[name, value] : headers)
        setHeader(merged, name, value);
    // Comes after the caller's headers, so a stored token replaces an Authorization value passed
    // in; without a stored token the caller's value stays.
    merged = withCredentials(url, merged);

    debugLog(QStringLiteral("[REQUEST] GET %1").arg(url.toString()));
    if (!options.sensitive) {
        debugLog(QStringLiteral("Headers: %1").arg(headersForLog(merged)));
        debugLog(QStringLiteral("Data: null"));
    }

    QNetworkRequest wire(url);
    // Redirects are not followed. A 302 comes back as the answer itself and is refused by the
    // status check in readBody, and the headers are not sent on to its target.
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : merged)
        wire.setRawHeader(name, value);
    ReplyPointer reply(networkAccess().get(wire));

    // One time-out covers both phases: no connection within 10 s, or 10 s
    // without a byte of the answer. The overall limit and the size bound
    // end a request that keeps sending.
    enum class Cut { none, silent, overLimit, tooLarge };
    Cut cut = Cut::none;
    QPointer<QNetworkReply> guard(reply.get());
    // Only the first reason counts, since the abort or a later timer may lead here again and must
    // not change the message. It writes to a local of this coroutine, so nothing may call it once
    // get() has ended.
    const auto end = [&cut, guard](Cut why) {
        if (cut != Cut::none)
            return;
        cut = why;
        if (guard)
            guard->abort();
    };
    const auto silent = [end] { end(Cut::silent); };
    // Armed before the first byte, so it also covers connecting; each readyRead replaces it with a
    // fresh one. A peer that sends a byte every 9 s never trips it and is ended by `limit` after
    // 30 s.
    auto idle = std::make_unique<Timer>(Clock::instance(), Millis(timeoutSeconds * 1000), Timer::Kind::OneShot, silent);
    Timer limit(Clock::instance(), Millis(limitSeconds * 1000), Timer::Kind::OneShot, [end] { end(Cut::overLimit); });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&idle, silent] {
        idle = std::make_unique<Timer>(Clock::instance(), Millis(timeoutSeconds * 1000), Timer::Kind::OneShot, silent);
    });
    // The total is the announced length, or -1 when unknown, so an oversized answer that states
    // its length is cut early and others are cut once the received bytes pass the bound. Exactly
    // 32 MiB is still accepted.
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [end](qint64 received, qint64 total) {
        if (received > maxBodyBytes || total > maxBodyBytes)
            end(Cut::tooLarge);
    });
    // abort() finishes the reply too, so this wait also ends after a cut.
    co_await reply.get();
    idle.reset();
    limit.cancel();
    // The handlers and timers refer to locals of this function, which may suspend again below, so
    // all of them are stopped before the answer is handled.
    QObject::disconnect(reply.get(), nullptr, nullptr, nullptr);

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status means no HTTP answer came, as when the host is not found. The cut is tested
    // as well because an aborted reply may already have its status; a plain HTTP error goes on, so
    // that its body is kept.
    if (cut != Cut::none || !statusAttribute.isValid()) {
        QString message;
        switch (cut) {
        case Cut::silent:
            message = QStringLiteral("The request timed out after %1 s: %2").arg(timeoutSeconds).arg(url.toString());
            break;
        case Cut::overLimit:
            message = QStringLiteral("The request timed out after %1 s: %2").arg(limitSeconds).arg(url.toString());
            break;
        case Cut::tooLarge:
            // Shifting by 20 divides by 1,048,576, so 33,554,432 bytes are shown as 32.
            message = QStringLiteral("The answer is larger than %1 MiB: %2").arg(maxBodyBytes >> 20).arg(url.toString());
            break;
        case Cut::none:
            message = reply->errorString();
            break;
        }
        debugLog(QStringLiteral("[ERROR] %1").arg(message));
        throw ApiError(message);
    }

    HttpResponse response;
    response.status = statusAttribute.toInt();
    response.contentType = reply->rawHeader("Content-Type");
    // Read out on this thread, to which the reply belongs; a worker gets only the bytes.
    const QByteArray bytes = reply->readAll();
    ReadBody body;
    if (options.parseOffThread) {
        // Handed back through a pointer: an awaited future gives a copy of its result.
        const std::shared_ptr<ReadBody> read = co_await QtConcurrent::run(
            [](QByteArray bytes, QByteArray contentType, int status, bool sensitive, QUrl url) {
                return std::make_shared<ReadBody>(readBody(bytes, contentType, status, sensitive, url));
            },
            bytes, response.contentType, response.status, options.sensitive, url);
        body = std::move(*read);
    } else {
        body = readBody(bytes, response.contentType, response.status, options.sensitive, url);
    }
    response.text = std::move(body.text);
    response.json = std::move(body.json);
    const QString &logBody = body.logBody;
    const QString &failure = body.failure;
    if (!failure.isEmpty()) {
        debugLog(QStringLiteral("[ERROR] %1").arg(failure));
        if (!options.sensitive)
            debugLog(QStringLiteral("Error Response: %1").arg(logBody));
        // The response is complete by now, so the caller can still see the status and text of a
        // refused answer.
        throw ApiError(failure, response);
    }
    debugLog(QStringLiteral("[RESPONSE] %1 %2").arg(response.status).arg(logBody));
    co_return response;
}

SharedClient &sharedClient()
{
    static SharedClient client;
    return client;
}

} // namespace duvuzero
