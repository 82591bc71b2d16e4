/*
 * Requests the server catalogue from the panel and reports how that ended. fetchServerCatalogue
 * waits out the spacing, builds address and headers, sends them through the shared client, has the
 * records read on a worker thread, and calls itself again after a 429. fetchServers takes the same
 * path and drops the outcome. The time of the last success is shared by the whole process, so a
 * fetch for one protocol also delays the next one for another.
 */
#include "panel/api_services.h"

#include "core/clock.h"
#include "core/debug_log.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "panel/server_list.h"
#include "panel/shared_client.h"

#include <optional>

namespace duvuzero {

namespace {

constexpr Millis fetchSpacing{10000};

// When the last catalogue fetch succeeded, on the steady clock.
std::optional<SteadyTime> &lastSuccessfulFetch()
{
    // Empty until a first success, so the first fetch does not wait.
    static std::optional<SteadyTime> at;
    return at;
}

// Renders nested values recursively, with strings unquoted: {"email": ["taken", "short"]} becomes
// "{email: [taken, short]}".
QString jsonText(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return toQString(value.get<std::string>());
    case Json::value_t::array: {
        QStringList parts;
        for (const Json &element : value)
            parts.append(jsonText(element));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Json::value_t::object: {
        QStringList parts;
        for (const auto &[key, member] : value.items())
            parts.append(toQString(key) + QStringLiteral(": ") + jsonText(member));
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
        return toQString(value.dump()); // numbers, true, false, null
    }
}

} // namespace

QUrl ApiServices::panelUrl(const QString &path)
{
    // The two parts are joined without a separator, so the base in the settings must end with the
    // slash that the paths used here lack.
    return QUrl(Settings::instance().panelApiUrl + path);
}

QString ApiServices::encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString ApiServices::panelErrorText(const Json &value)
{
    // Brackets go from the finished text, including those inside a message: ["Too long [max 5]"]
    // shows as "Too long max 5". Braces of objects stay.
    return jsonText(value).remove(QLatin1Char('[')).remove(QLatin1Char(']'));
}

void ApiServices::resetFetchSpacing()
{
    lastSuccessfulFetch().reset();
}

QCoro::Task<std::vector<Server>> ApiServices::fetchServers(QString protocol, int retryCount)
{
    ServerFetch fetched = co_await fetchServerCatalogue(std::move(protocol), retryCount);
    co_return std::move(fetched.servers);
}

QCoro::Task<ServerFetch> ApiServices::fetchServerCatalogue(QString protocol, int retryCount)
{
    Clock &clock = Clock::instance();
    if (const auto last = lastSuccessfulFetch()) {
        const auto elapsed = clock.steadyNow() - *last;
        if (elapsed < fetchSpacing) {
            // With the last success 3,200 ms ago, 6,800 ms are left to wait.
            const auto remaining = std::chrono::duration_cast<Millis>(fetchSpacing - elapsed);
            debugLog(QStringLiteral("Rate limiting: waiting %1ms before fetch").arg(remaining.count()));
            co_await clock.sleep(remaining);
        }
    }

    // Read after the wait, so that a token stored in the meantime is the one sent.
    const QString appAccountToken =
        Preferences::instance().getString(QStringLiteral("app_account_token")).value_or(QString());
    // Both values go into one arg() call: in a chained call, a percent sequence in the first
    // encoded value could be taken for a place marker.
    const QUrl url = panelUrl(QStringLiteral("servers?platform=%1&protocol=%2")
                                  .arg(encoded(Settings::instance().platformName), encoded(protocol)));
    debugLog(QStringLiteral("Fetching servers from URL: %1").arg(url.toString()));

    ServerFetch failed{ServerFetch::Outcome::failed, {}, {}};
    // A co_await is not allowed inside a catch handler, so the handler only sets this flag and the
    // waiting happens after the try block.
    bool rateLimited = false;
    try {
        HeaderList headers;
        headers.append({QByteArray("Authorization"), "Bearer " + appAccountToken.toUtf8()});
        headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
        headers.append({QByteArray("Accept"), QByteArray("application/json")});
        RequestOptions options;
        options.parseOffThread = true;
        HttpResponse response = co_await sharedClient().get(url, headers, options);
        // Set before the records are read, so an answer that turns out unreadable still spaces the
        // next fetch. A request that throws leaves the old time in place.
        lastSuccessfulFetch() = clock.steadyNow();
        // A body that did not arrive as JSON is text, which is no catalogue.
        Json body = response.json ? std::move(*response.json) : Json(response.text.toStdString());
        // The records of a large catalogue are read on a worker thread too.
        std::vector<Server> servers = co_await parseServerListOffThread(std::move(body));
        co_return ServerFetch{ServerFetch::Outcome::answered, std::move(servers), {}};
    } catch (const ApiError &error) {
        // Once the retries are used up, a 429 is reported like any other failure.
        if (error.response && error.response->status == 429 && retryCount < maxRateLimitRetries) {
            rateLimited = true;
        } else {
            failed.error = error.message();
            if (error.response && error.response->status == 401)
                failed.outcome = ServerFetch::Outcome::unauthenticated;
        }
    } catch (const std::exception &error) {
        failed.error = QString::fromUtf8(error.what());
    }
    if (!rateLimited) {
        debugLog(QStringLiteral("ApiServices.fetchServers error: %1").arg(failed.error));
        co_return failed;
    }

    // Starting from retryCount 0 the waits are 5, 10 and 15 seconds, so one call sends at most
    // four requests.
    const int seconds = (retryCount + 1) * 5;
    debugLog(QStringLiteral("Rate limited (429). Retrying in %1s... (attempt %2/%3)")
                 .arg(seconds)
                 .arg(retryCount + 1)
                 .arg(maxRateLimitRetries));
    co_await clock.sleep(std::chrono::seconds(seconds));
    co_return co_await fetchServerCatalogue(protocol, retryCount + 1);
}

} // namespace duvuzero
