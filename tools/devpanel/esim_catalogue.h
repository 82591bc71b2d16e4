#pragma once
// The development eSIM store's catalogue: destinations and, per country
// code, the plans of a believable store (capped and unlimited, every price
// positive and in the one currency of the destination, given as a "price"
// object, some with a ready "priceDisplay" too). Tests may replace either.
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
    // `imageBaseUrl` prefixes the pictures the store serves itself; empty:
    // the plans have no picture.
    Json plansFor(const QString &code, const QString &imageBaseUrl) const;
    void setPlans(const QString &code, Json plans) { _plans.insert(code, std::move(plans)); }

private:
    Json _countries;
    QMap<QString, Json> _plans;
};

// The plans made up for one code (see plansFor).
Json madeUpPlans(const QString &code, const QString &imageBaseUrl);

} // namespace duvuzero::devpanel
