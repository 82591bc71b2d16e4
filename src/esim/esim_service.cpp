/*
 * Fetches the store's destinations, plans and flag pictures as coroutines, and turns failed
 * requests and unusable answers into fallbacks. A store call builds its address from the settings,
 * goes down through fetchStoreJson, fetchBody and getBody, and has the parsed answer checked by
 * answerEntries. A flag picture joins that path at fetchBody. The time limit sits in fetchBody,
 * the size limit in getBody. Nothing is cached between calls.
 */
#include "esim/esim_service.h"

#include "core/async.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "panel/network.h"
#include "platform/web_address.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace duvuzero {

namespace {

using ReplyHandle = std::shared_ptr<QPointer<QNetworkReply>>;

// Drops every trailing slash from a copy of the setting, because the paths passed in start with
// one: a base ending in "//" would otherwise give three in a row.
QString storeUrl(const QString &path)
{
    QString base = Settings::instance().esimApiUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + path;
}

// One plain GET: no headers of ours, no redirects (the store's address is
// the only one asked), the body cut off past `maxBytes`. The body of a 200
// answer; nothing otherwise.
QCoro::Task<std::optional<QByteArray>> getBody(QUrl url, ReplyHandle handle, qint64 maxBytes)
{
    QNetworkRequest wire(url);
    // A 3xx answer therefore arrives as it is and fails the check for status 200 below.
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    ReplyPointer reply(networkAccess().get(wire));
    *handle = reply.get();
    QNetworkReply *raw = reply.get();
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, maxBytes](qint64 received, qint64 total) {
        // A declared length above the limit ends the transfer early; an unknown length is reported
        // as -1 and leaves only the received count to decide.
        if (received > maxBytes || total > maxBytes)
            raw->abort();
    });
    co_await raw;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        debugLog(QStringLiteral("EsimService: no answer from %1: %2").arg(url.toString(), reply->errorString()));
        co_return std::nullopt;
    }
    if (status.toInt() != 200) {
        debugLog(QStringLiteral("EsimService: %1 answered status %2").arg(url.toString()).arg(status.toInt()));
        co_return std::nullopt;
    }
    // A reply aborted for its size can already carry status 200, so the status alone does not
    // prove that the body is complete.
    if (reply->error() != QNetworkReply::NoError) {
        debugLog(QStringLiteral("EsimService: the answer of %1 was cut off: %2").arg(url.toString(), reply->errorString()));
        co_return std::nullopt;
    }
    co_return reply->readAll();
}

// The body of `url` within the time limit; a late answer is dropped and its
// connection freed.
QCoro::Task<std::optional<QByteArray>> fetchBody(QUrl url, qint64 maxBytes)
{
    // The reply belongs to getBody. This weak pointer lets the code below reach it after a
    // time-out, and reads as null once the reply is gone.
    auto handle = std::make_shared<QPointer<QNetworkReply>>();
    try {
        auto answer = co_await withTimeout(getBody(url, handle, maxBytes), EsimService::timeLimit);
        // An empty outer value means the time ran out; a request that failed in time comes back as
        // a value that holds nothing.
        if (answer)
            co_return std::move(*answer);
        debugLog(QStringLiteral("EsimService: no answer from %1 within %2 s").arg(url.toString()).arg(EsimService::timeLimit.count() / 1000));
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("EsimService: request to %1 failed: %2").arg(url.toString(), QString::fromUtf8(error.what())));
    }
    if (*handle)
        (*handle)->abort();
    co_return std::nullopt;
}

} // namespace

QUrl EsimService::countriesUrl()
{
    return QUrl(storeUrl(QStringLiteral("/countries")));
}

QUrl EsimService::plansUrl(const QString &code)
{
    // Encoding keeps the code inside its own parameter: "a&b" becomes "a%26b" and cannot start a
    // second one.
    return QUrl(storeUrl(QStringLiteral("/plans?country=%1&limit=100")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(code)))),
                QUrl::StrictMode);
}

std::optional<EsimEntries> EsimService::answerEntries(const Json &body, const char *member)
{
    if (!body.is_object())
        return std::nullopt;
    const auto ok = body.find("ok");
    // The type is checked before the value is read, since get<bool>() throws on anything but a
    // boolean; "ok": 1 is thus refused, not an exception.
    if (ok == body.end() || !ok->is_boolean() || !ok->get<bool>())
        return std::nullopt;
    const auto entries = body.find(member);
    if (entries == body.end() || !entries->is_array())
        return std::nullopt;
    EsimEntries list;
    list.reserve(entries->size());
    for (const Json &entry : *entries) {
        // One entry of another type rejects the whole list, so callers never get part of an
        // answer.
        if (!entry.is_object())
            return std::nullopt;
        list.push_back(entry);
    }
    return list;
}

QCoro::Task<std::optional<Json>> EsimService::fetchStoreJson(QUrl url)
{
    const std::optional<QByteArray> body = co_await fetchBody(url, maxBodyBytes);
    if (!body)
        co_return std::nullopt;
    Json json = parseOutsideJson(*body);
    if (json.is_discarded()) {
        debugLog(QStringLiteral("EsimService: the answer of %1 is not JSON").arg(url.toString()));
        co_return std::nullopt;
    }
    co_return json;
}

QCoro::Task<std::optional<QByteArray>> EsimService::getFlagImage(QUrl url)
{
    if (!isWebAddress(url))
        co_return std::nullopt;
    co_return co_await fetchBody(url, maxFlagBytes);
}

QCoro::Task<EsimEntries> EsimService::getCountries()
{
    const std::optional<Json> body = co_await fetchStoreJson(countriesUrl());
    if (body) {
        // An empty "countries" array is a valid answer and is returned as it is; the built-in list
        // stands in only for failures.
        if (auto countries = answerEntries(*body, "countries"))
            co_return std::move(*countries);
        debugLog(QStringLiteral("EsimService: the store's destinations are unusable"));
    }
    debugLog(QStringLiteral("EsimService: showing the built-in destinations"));
    co_return builtInDestinations();
}

QCoro::Task<EsimEntries> EsimService::getPlans(QString code)
{
    const std::optional<Json> body = co_await fetchStoreJson(plansUrl(code));
    if (body) {
        if (auto plans = answerEntries(*body, "plans"))
            co_return std::move(*plans);
        debugLog(QStringLiteral("EsimService: the store's plans are unusable"));
    }
    // Callers cannot tell this from a country for which the store lists no plans.
    co_return EsimEntries{};
}

} // namespace duvuzero
