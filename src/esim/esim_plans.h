#pragma once
// Plan entries of the eSIM store: JSON objects held as they came, and the
// rules the plans page shows them by: price value and text, title, the
// duration and data filters, the picture and the checkout address.
//
// Wrong-typed members never fail a rule: they count as absent. Amounts are
// only ever shown or compared as finite numbers from 0 up to maxPrice.
#include "esim/esim_destinations.h"

#include <QStringList>

namespace duvuzero {

// A price at or above this, below 0, or not finite counts as unknown (0).
constexpr double maxPrice = 1e12;

// Only the JSON value true makes a plan unlimited.
bool isUnlimited(const Json &plan);
// "dataGB" and "durationDays" as numbers; absent, wrong-typed, negative or
// not finite: 0.
double planDataGb(const Json &plan);
double planDurationDays(const Json &plan);
// A count as shown: whole numbers without decimals ("5"), others as written ("1.5").
QString countText(double value);
// "offerId" as text; empty when absent or not a text.
QString planOfferId(const Json &plan);

// The sort value: "priceDisplay" parsed as a decimal number (0 when it does
// not parse; "price" is then not consulted), else "suggestedFixed" /
// "currencyDivisor" of "price", else 0.
double _getPlanPriceValue(const Json &plan);

// "USD" "$", "EUR" "€", "GBP" "£", "JPY" "¥" (compared upper-cased); any
// other code in its own case followed by a blank.
QString _getCurrencySymbol(const QString &currency);

// The price as shown: the currency symbol and "priceDisplay" unchanged, or
// the "price" amount with two decimals, or "€0.00". A "priceDisplay" that is
// not a usable decimal number shows as 0.00, the value it sorts by.
QString _getPriceDisplay(const Json &plan);

// "{dataGB} GB Data", "Premium Unlimited" ("_ULP_"), "Essential Unlimited"
// ("_ULE_") or "Unlimited Data".
QString _getPlanTitle(const Json &plan);

// Filter labels in the order the page shows them.
const QStringList &durationLabels();
const QStringList &dataLabels();
// Whether a plan passes one label; an unknown label passes nothing.
bool passesDurationFilter(const Json &plan, const QString &label);
bool passesDataFilter(const Json &plan, const QString &label);
// The plans that pass both filters, in order.
EsimEntries _applyFilters(const EsimEntries &plans, const QString &durationLabel, const QString &dataLabel);

// Ascending by price value; plans of equal value keep the store's order.
EsimEntries sortPlansByPrice(EsimEntries plans);

// The plan's "imageUrl" when it is an http or https URL; otherwise none.
QUrl planImageUrl(const Json &plan);
// The header picture: the first plan's usable "imageUrl"; none when no plan has one.
QUrl headerImageUrl(const EsimEntries &plans);

// The checkout page for a plan: checkout URL + "?country=" + code +
// "&plan=" + offer id, both percent-encoded as query values. No URL when the
// checkout URL is not http or https.
QUrl checkoutUrl(const QString &code, const QString &offerId, const QString &checkoutPageUrl);
QUrl checkoutUrl(const QString &code, const QString &offerId);  // from the settings

} // namespace duvuzero
