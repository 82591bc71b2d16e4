#include "esim_catalogue.h"

#include <cmath>

namespace duvuzero::devpanel {

namespace {

struct Currency {
    const char *code;
    int divisor;    // minor units in one major unit
    double perEuro;
    int roundTo;    // prices end just below a multiple of this many minor units
};

const Currency euro{"EUR", 100, 1.0, 100};
const Currency dollar{"USD", 100, 1.08, 100};
const Currency pound{"GBP", 100, 0.86, 100};
const Currency yen{"JPY", 1, 160.0, 100};
const Currency canadianDollar{"CAD", 100, 1.47, 100};
const Currency australianDollar{"AUD", 100, 1.65, 100};
const Currency singaporeDollar{"SGD", 100, 1.45, 100};

struct Destination {
    const char *code;
    const char *name;
    const char *flag;  // empty: the entry has no "flag"
    const Currency *currency;
    double priceLevel;  // against the store's euro prices
};

const Destination destinations[] = {
    {"JP", "Japan", "🇯🇵", &yen, 1.1},
    {"US", "United States", "🇺🇸", &dollar, 1.0},
    {"GB", "United Kingdom", "🇬🇧", &pound, 1.0},
    {"DE", "Germany", "🇩🇪", &euro, 0.9},
    {"FR", "France", "🇫🇷", &euro, 0.9},
    {"IT", "Italy", "🇮🇹", &euro, 0.9},
    {"ES", "Spain", "🇪🇸", &euro, 0.85},
    {"AE", "United Arab Emirates", "🇦🇪", &dollar, 1.25},
    {"TR", "Türkiye", "🇹🇷", &dollar, 1.0},
    {"TH", "Thailand", "🇹🇭", &dollar, 0.8},
    {"BR", "Brazil", "🇧🇷", &dollar, 1.1},
    {"CA", "Canada", "🇨🇦", &canadianDollar, 1.2},
    {"AU", "Australia", "🇦🇺", &australianDollar, 1.1},
    {"SG", "Singapore", "🇸🇬", &singaporeDollar, 1.0},
    {"MX", "Mexico", "🇲🇽", &dollar, 1.05},
    {"GLB", "Global (120+ countries)", "", &dollar, 1.6},
};

// Validity in days, data in GB (0: unlimited), the marker of the offer id,
// and the price in euro before the destination's level.
struct Offer {
    int days;
    int gigabytes;
    const char *suffix;
    double euros;
};

// Within one validity, more data costs more.
const Offer offers[] = {
    {1, 1, "", 3.99},        {3, 2, "", 5.99},        {7, 3, "", 8.99},       {7, 5, "_ULP_BOOST", 11.99},
    {10, 5, "", 12.99},      {15, 10, "", 19.99},     {30, 10, "", 22.99},    {30, 20, "", 34.99},
    {7, 0, "_ULE_", 24.99},  {15, 0, "_ULE_", 39.99}, {10, 0, "_ULP_", 36.99}, {30, 0, "_ULP_", 64.99},
};

const Destination *destinationOf(const QString &code)
{
    for (const Destination &destination : destinations) {
        if (code == QLatin1String(destination.code))
            return &destination;
    }
    return nullptr;
}

// A price as stores set them: just below a round amount (€8.99, ¥1,480).
qint64 priceInMinorUnits(const Offer &offer, const Destination &destination)
{
    const Currency &currency = *destination.currency;
    const double minor = offer.euros * destination.priceLevel * currency.perEuro * currency.divisor;
    const qint64 rounded = qint64(std::ceil(minor / currency.roundTo)) * currency.roundTo;
    return rounded - (currency.divisor == 1 ? 20 : 1);
}

QString amountText(qint64 minor, int divisor)
{
    if (divisor == 1)
        return QString::number(minor);
    return QStringLiteral("%1.%2").arg(minor / divisor).arg(minor % divisor, 2, 10, QLatin1Char('0'));
}

} // namespace

EsimCatalogue::EsimCatalogue() : _countries(Json::array())
{
    for (const Destination &destination : destinations) {
        Json entry = {{"code", destination.code}, {"name", destination.name}};
        if (*destination.flag)
            entry["flag"] = destination.flag;
        _countries.push_back(std::move(entry));
    }
}

Json EsimCatalogue::plansFor(const QString &code, const QString &imageBaseUrl) const
{
    if (_plans.contains(code))
        return _plans.value(code);
    for (const Json &entry : _countries) {
        if (entry.is_object() && entry.value("code", Json()) == str(code))
            return madeUpPlans(code, imageBaseUrl);
    }
    return Json::array();
}

Json madeUpPlans(const QString &code, const QString &imageBaseUrl)
{
    // A code the store does not list is priced like its global plans.
    const Destination &destination = destinationOf(code) ? *destinationOf(code) : destinations[std::size(destinations) - 1];
    const Currency &currency = *destination.currency;
    const bool inEuro = &currency == &euro;
    Json plans = Json::array();
    int index = 0;
    for (const Offer &offer : offers) {
        const bool unlimited = offer.gigabytes == 0;
        QString offerId = QStringLiteral("%1_%2D").arg(code).arg(offer.days);
        if (!unlimited)
            offerId += QStringLiteral("_%1GB").arg(offer.gigabytes);
        offerId += QLatin1String(offer.suffix);

        Json plan = {{"offerId", str(offerId)}, {"country", str(code)}};
        if (unlimited)
            plan["dataUnlimited"] = true;
        else
            plan["dataGB"] = offer.gigabytes;
        plan["durationDays"] = offer.days;

        // The forms stores give a price in: the amount in minor units with
        // its divisor and currency, some with the ready amount beside it. The
        // shorter forms the client reads as euro appear only where the
        // destination's currency is the euro.
        const qint64 minor = priceInMinorUnits(offer, destination);
        const QString amount = amountText(minor, currency.divisor);
        if (inEuro && index == 4) {
            plan["priceDisplay"] = str(amount);
        } else if (inEuro && index == 5) {
            plan["price"] = {{"suggestedFixed", minor}};
        } else {
            if (index % 3 == 0)
                plan["priceDisplay"] = str(amount);
            plan["price"] = {{"suggestedFixed", minor}, {"currencyDivisor", currency.divisor}, {"currency", currency.code}};
        }
        if (!imageBaseUrl.isEmpty())
            plan["imageUrl"] = str(imageBaseUrl + code.toLower() + QStringLiteral(".png"));
        plans.push_back(std::move(plan));
        ++index;
    }
    return plans;
}

} // namespace duvuzero::devpanel
