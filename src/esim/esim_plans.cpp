/*
 * Reads eSIM plans from loose JSON and turns them into prices, titles, filtered and sorted lists,
 * and addresses. Fields are looked up through member() and then checked for type, so a missing or
 * wrong-typed one gives a default. "priceDisplay" wins over "price" both in the sort value and in
 * the shown text, which keeps the order and the labels in step. Filtering and sorting work on
 * copies.
 */
#include "esim/esim_plans.h"

#include "core/settings.h"
#include "platform/web_address.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace duvuzero {

namespace {

// A JSON null counts as absent. The pointer leads into `object`, so it is good only while that
// lives unchanged.
const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// Accepts 0 up to but not including maxPrice. Counts of gigabytes and days go through the same
// limits as prices.
std::optional<double> usableAmount(double value)
{
    if (!std::isfinite(value) || value < 0 || value >= maxPrice)
        return std::nullopt;
    return value;
}

// A number member; absent or wrong-typed gives nothing.
std::optional<double> numberMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

// A string comes without its quotes, while dump() would keep them; a number comes as its JSON
// text, such as 9.5.
QString jsonText(const Json &value)
{
    return value.is_string() ? toQString(value.get_ref<const std::string &>()) : toQString(value.dump());
}

// A decimal number written plainly: sign, digits, point, exponent.
std::optional<double> parseDecimal(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    // A well-formed number can still be too large for a double, such as "1e999"; ok is false then.
    const double value = trimmed.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// "priceDisplay" as a usable amount; nothing when it is not one.
std::optional<double> priceDisplayAmount(const Json &priceDisplay)
{
    if (priceDisplay.is_number())
        return usableAmount(priceDisplay.get<double>());
    if (priceDisplay.is_string()) {
        if (const auto parsed = parseDecimal(jsonText(priceDisplay)))
            return usableAmount(*parsed);
    }
    return std::nullopt;
}

// "suggestedFixed" / "currencyDivisor" of a "price" object; a divisor that
// is absent, wrong-typed, not above 0 or not finite counts as 100.
double priceObjectAmount(const Json &price)
{
    const double fixed = numberMember(price, "suggestedFixed").value_or(0.0);
    double divisor = numberMember(price, "currencyDivisor").value_or(100.0);
    // With the fallback, a suggestedFixed of 1299 and a divisor of 0 give 1299 / 100 = 12.99.
    // Without it the division would give infinity, and the price would become 0.
    if (!std::isfinite(divisor) || divisor <= 0)
        divisor = 100.0;
    return usableAmount(fixed / divisor).value_or(0.0);
}

QString currencyOf(const Json &plan)
{
    const Json *price = member(plan, "price");
    const Json *currency = price ? member(*price, "currency") : nullptr;
    // The currency is read only from "price", so a plan that has just a "priceDisplay" is shown in
    // euros.
    if (!currency || !currency->is_string())
        return QStringLiteral("EUR");
    return jsonText(*currency);
}

double countMember(const Json &plan, const char *key)
{
    const auto value = numberMember(plan, key);
    // A count out of range becomes 0, as a missing one does: -1 days reads as 0.
    return value ? usableAmount(*value).value_or(0.0) : 0.0;
}

} // namespace

bool isUnlimited(const Json &plan)
{
    const Json *value = member(plan, "dataUnlimited");
    // Only a JSON true counts; the number 1 or the text "true" does not.
    return value && value->is_boolean() && value->get<bool>();
}

double planDataGb(const Json &plan)
{
    return countMember(plan, "dataGB");
}

double planDurationDays(const Json &plan)
{
    return countMember(plan, "durationDays");
}

QString countText(double value)
{
    // Whole values are shown without a decimal point: 5.0 gives "5", while 0.5 goes on to the next
    // line and gives "0.5". The limit keeps the value well within qint64.
    if (value == std::floor(value) && value < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

QString planOfferId(const Json &plan)
{
    const Json *offerId = member(plan, "offerId");
    return offerId && offerId->is_string() ? jsonText(*offerId) : QString();
}

double _getPlanPriceValue(const Json &plan)
{
    // A "priceDisplay" that is there but unusable gives 0; "price" is not tried in its place.
    if (const Json *priceDisplay = member(plan, "priceDisplay"))
        return priceDisplayAmount(*priceDisplay).value_or(0.0);
    if (const Json *price = member(plan, "price"))
        return priceObjectAmount(*price);
    return 0.0;
}

QString _getCurrencySymbol(const QString &currency)
{
    const QString code = currency.toUpper();
    if (code == QLatin1String("USD"))
        return QStringLiteral("$");
    if (code == QLatin1String("EUR"))
        return QStringLiteral("€");
    if (code == QLatin1String("GBP"))
        return QStringLiteral("£");
    if (code == QLatin1String("JPY"))
        return QStringLiteral("¥");
    // Other currencies keep their code as written, followed by a space: "CHF" gives "CHF 12.99".
    return currency + QLatin1Char(' ');
}

QString _getPriceDisplay(const Json &plan)
{
    const QString symbol = _getCurrencySymbol(currencyOf(plan));
    if (const Json *priceDisplay = member(plan, "priceDisplay")) {
        // The amount is only checked here and then shown as it came, without rounding: "9.5" gives
        // "€9.5". An amount from "price" is formatted with two decimals instead.
        if (priceDisplayAmount(*priceDisplay))
            return symbol + jsonText(*priceDisplay);
        return symbol + QStringLiteral("0.00");
    }
    if (const Json *price = member(plan, "price"))
        return symbol + QString::number(priceObjectAmount(*price), 'f', 2);
    return QStringLiteral("€0.00");
}

QString _getPlanTitle(const Json &plan)
{
    // 3.0 gives "3 GB Data"; a plan without a usable amount gives "0 GB Data".
    if (!isUnlimited(plan))
        return countText(planDataGb(plan)) + QStringLiteral(" GB Data");
    const QString offerId = planOfferId(plan);
    // The first match wins, so an id with both marks is Premium. An empty or unmarked id falls
    // through to the general title.
    if (offerId.contains(QLatin1String("_ULP_")))
        return QStringLiteral("Premium Unlimited");
    if (offerId.contains(QLatin1String("_ULE_")))
        return QStringLiteral("Essential Unlimited");
    return QStringLiteral("Unlimited Data");
}

const QStringList &durationLabels()
{
    // passesDurationFilter() reads the days out of these texts, so apart from "All" a label has to
    // be a number followed by one letter.
    static const QStringList labels{QStringLiteral("All"), QStringLiteral("1d"), QStringLiteral("7d"),
                                    QStringLiteral("10d"), QStringLiteral("15d"), QStringLiteral("30d")};
    return labels;
}

const QStringList &dataLabels()
{
    // passesDataFilter() cuts three characters off the end, so a new size label has to be a whole
    // number followed by "GB+".
    static const QStringList labels{QStringLiteral("All"), QStringLiteral("1GB+"), QStringLiteral("5GB+"),
                                    QStringLiteral("10GB+"), QStringLiteral("Unlimited")};
    return labels;
}

bool passesDurationFilter(const Json &plan, const QString &label)
{
    if (label == QLatin1String("All"))
        return true;
    // An unknown label lets no plan through, and only texts of the expected form reach the number
    // parsing below.
    if (!durationLabels().contains(label))
        return false;
    // "30d" gives 30. The match is exact, so a plan of 14 days shows under "All" but not under
    // "15d".
    const double days = QStringView(label).chopped(1).toInt();
    return planDurationDays(plan) == days;
}

bool passesDataFilter(const Json &plan, const QString &label)
{
    if (label == QLatin1String("All"))
        return true;
    if (!dataLabels().contains(label))
        return false;
    // Unlimited plans pass every size label too, so this comes before the test that turns limited
    // plans away from "Unlimited".
    if (isUnlimited(plan))
        return true;
    if (label == QLatin1String("Unlimited"))
        return false;
    // "10GB+" gives 10, and a plan with exactly 10 GB passes.
    const double minimum = QStringView(label).chopped(3).toInt();
    return planDataGb(plan) >= minimum;
}

EsimEntries _applyFilters(const EsimEntries &plans, const QString &durationLabel, const QString &dataLabel)
{
    EsimEntries shown;
    for (const Json &plan : plans) {
        if (passesDurationFilter(plan, durationLabel) && passesDataFilter(plan, dataLabel))
            shown.push_back(plan);
    }
    return shown;
}

EsimEntries sortPlansByPrice(EsimEntries plans)
{
    // Plans of equal price keep their given order. The values are never NaN, which the sort needs
    // for a consistent order. A plan without a usable price counts as 0 and so comes first, and
    // amounts of different currencies are compared without conversion.
    std::stable_sort(plans.begin(), plans.end(), [](const Json &left, const Json &right) {
        return _getPlanPriceValue(left) < _getPlanPriceValue(right);
    });
    return plans;
}

QUrl planImageUrl(const Json &plan)
{
    const Json *imageUrl = member(plan, "imageUrl");
    if (!imageUrl || !imageUrl->is_string())
        return {};
    const QUrl url(jsonText(*imageUrl), QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl();
}

QUrl headerImageUrl(const EsimEntries &plans)
{
    for (const Json &plan : plans) {
        const QUrl url = planImageUrl(plan);
        // The first plan with a usable picture address decides; the later ones are not looked at.
        if (!url.isEmpty())
            return url;
    }
    return {};
}

QUrl checkoutUrl(const QString &code, const QString &offerId, const QString &checkoutPageUrl)
{
    // Both values are percent-encoded, so an id like "A&B" becomes "A%26B" and cannot start a
    // parameter of its own. The "?" is added in any case, so the page address has to come without
    // a query.
    const QString text = checkoutPageUrl + QStringLiteral("?country=") + QString::fromLatin1(QUrl::toPercentEncoding(code))
        + QStringLiteral("&plan=") + QString::fromLatin1(QUrl::toPercentEncoding(offerId));
    const QUrl url(text, QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl();
}

QUrl checkoutUrl(const QString &code, const QString &offerId)
{
    return checkoutUrl(code, offerId, Settings::instance().esimCheckoutUrl);
}

} // namespace duvuzero
