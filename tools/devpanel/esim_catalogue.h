#pragma once
// The development eSIM store's catalogue: destinations and, per country
// code, plans made up from the code (capped and unlimited, prices as
// "priceDisplay" or as "price" objects in several currencies, a few
// members missing). Tests may replace either.
#include "panel_request.h"

#include <QMap>
#include <QString>

namespace duvuzero::devpanel {

class EsimCatalogue {
public:
    EsimCatalogue();

    const Json &countries() const { return _countries; }
    void setCountries(Json countries) { _countries = std::move(countries); }

    // The plans of a country code (exact, case-sensitive); the catalogue's
    // made-up plans for a listed code, or those set for it; none otherwise.
    // `imageBaseUrl` prefixes the pictures the store serves itself.
    Json plansFor(const QString &code, const QString &imageBaseUrl) const;
    void setPlans(const QString &code, Json plans) { _plans.insert(code, std::move(plans)); }

private:
    Json _countries;
    QMap<QString, Json> _plans;
};

// The plans made up for one code.
Json madeUpPlans(const QString &code, const QString &imageBaseUrl);

} // namespace duvuzero::devpanel
