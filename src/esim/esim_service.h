#pragma once
// The eSIM store's catalogue client: destinations and the plans of one
// country. The store is not the panel: its requests carry no header of ours
// (no account token, no key), and it is given at most 10 seconds.
#include "core/clock.h"
#include "esim/esim_plans.h"

#include <QCoroTask>

#include <QByteArray>

#include <optional>

namespace duvuzero {

class EsimService {
public:
    static constexpr Millis timeLimit{10'000};
    // A larger answer is cut off and counts as a failure.
    static constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;
    // A flag picture is small; anything larger is not one.
    static constexpr qint64 maxFlagBytes = 256 * 1024;

    // The store's "countries", or the built-in list on any failure. Never fails.
    static QCoro::Task<EsimEntries> getCountries();
    // The store's "plans" for a country, or an empty list on any failure. Never fails.
    static QCoro::Task<EsimEntries> getPlans(QString code);
    // The bytes of a flag picture (http or https only), under the same
    // limits; nothing on any failure.
    static QCoro::Task<std::optional<QByteArray>> getFlagImage(QUrl url);

    // Store API base URL + "/countries".
    static QUrl countriesUrl();
    // Store API base URL + "/plans?country=" + the code (percent-encoded) + "&limit=100".
    static QUrl plansUrl(const QString &code);

    // The array `member` of a store answer whose "ok" is true; nothing when
    // "ok" is not true or the member is absent or not an array of objects.
    static std::optional<EsimEntries> answerEntries(const Json &body, const char *member);

private:
    // The body of a 200 answer as JSON; nothing on a failure or after the time limit.
    static QCoro::Task<std::optional<Json>> fetchStoreJson(QUrl url);
};

} // namespace duvuzero
