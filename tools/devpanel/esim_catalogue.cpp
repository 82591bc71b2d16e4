#include "esim_catalogue.h"

namespace duvuzero::devpanel {

namespace {

struct Destination {
    const char *code;
    const char *name;
    const char *flag;  // empty: the entry has no "flag"
};

const Destination destinations[] = {
    {"JP", "Japan", "🇯🇵"},          {"US", "United States", "🇺🇸"}, {"GB", "United Kingdom", "🇬🇧"},
    {"DE", "Germany", "🇩🇪"},        {"FR", "France", "🇫🇷"},        {"IT", "Italy", "🇮🇹"},
    {"ES", "Spain", "🇪🇸"},          {"AE", "United Arab Emirates", "🇦🇪"}, {"TR", "Türkiye", "🇹🇷"},
    {"TH", "Thailand", "🇹🇭"},       {"BR", "Brazil", "🇧🇷"},        {"CA", "Canada", "🇨🇦"},
    {"AU", "Australia", "🇦🇺"},      {"SG", "Singapore", "🇸🇬"},     {"MX", "Mexico", "🇲🇽"},
    {"GLB", "Global (120+ countries)", ""},
};

// Validity in days, data in GB (0: unlimited), the unlimited tier or a marker.
struct Offer {
    int days;
    int gigabytes;
    const char *suffix;
};

const Offer offers[] = {
    {1, 1, ""},          {3, 2, ""},          {7, 3, ""},        {7, 5, "_ULP_BOOST"}, {10, 5, ""},
    {15, 10, ""},        {30, 10, ""},        {30, 20, ""},      {7, 0, "_ULE_"},      {15, 0, "_ULE_"},
    {10, 0, "_ULP_"},    {30, 0, "_ULP_"},
};

struct Currency {
    const char *code;
    int divisor;
    double rate;  // from euro
};

const Currency currencies[] = {{"EUR", 100, 1.0}, {"USD", 100, 1.08}, {"GBP", 100, 0.86}, {"JPY", 1, 160.0}, {"chf", 100, 0.95}};

uint codeSeed(const QString &code)
{
    uint seed = 7;
    for (const QChar c : code)
        seed = seed * 31 + c.unicode();
    return seed;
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
    const uint seed = codeSeed(code);
    const double countryFactor = 0.8 + (seed % 7) / 10.0;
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
        // One plan leaves out its validity, as some real offers do.
        if (index != 4)
            plan["durationDays"] = offer.days;

        const double euros = countryFactor * (2.5 + offer.days * 0.35 + (unlimited ? 18.0 : offer.gigabytes * 1.1));
        const Currency &currency = currencies[(seed + index) % std::size(currencies)];
        const qint64 minor = qRound64(euros * currency.rate * currency.divisor);
        if (index == 2) {
            // Neither "priceDisplay" nor "price": shows as the lowest price.
        } else if (index % 3 == 0) {
            plan["priceDisplay"] = str(QString::number(euros, 'f', 2));
        } else if (index % 3 == 1) {
            plan["priceDisplay"] = double(minor) / currency.divisor;
            plan["price"] = {{"currency", currency.code}};
        } else if (index == 5) {
            // Only the amount: divisor 100 and euro by default.
            plan["price"] = {{"suggestedFixed", qRound64(euros * 100.0)}};
        } else {
            plan["price"] = {{"suggestedFixed", minor}, {"currencyDivisor", currency.divisor}, {"currency", currency.code}};
        }
        if (index % 4 == 1)
            plan["imageUrl"] = str(imageBaseUrl + code.toLower() + QStringLiteral(".png"));
        plans.push_back(std::move(plan));
        ++index;
    }
    return plans;
}

} // namespace duvuzero::devpanel
