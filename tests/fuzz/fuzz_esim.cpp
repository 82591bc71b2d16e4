// A store answer from a hostile eSIM store: the bounded parse, the answer
// rule, then every rule the eSIM pages show entries by. Prices are finite
// and in range, texts never show "nan" or "inf", filters only narrow,
// sorting keeps every plan in price order, and addresses built from the
// entries keep their structure.
#include "esim/esim_service.h"
#include "fuzz_check.h"
#include "platform/web_address.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

using namespace duvuzero;

namespace {

// The .example hosts are reserved names. The host and path checks below repeat parts of these two
// bases as literals, so change both together.
const QString checkoutBase = QStringLiteral("https://shop.example/");
const QString flagBase = QStringLiteral("https://flags.example/w80/");

// Matches anywhere in the text and in any case, so an ordinary word such as "Finance" counts too;
// pass only the part that should be a number.
bool showsNonNumber(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("nan")) || lower.contains(QLatin1String("inf"));
}

// Also run on plan entries, so it can't assume that an entry has the members of a destination.
void checkDestinations(const EsimEntries &entries)
{
    const EsimEntries trending = trendingDestinations(entries);
    FUZZ_CHECK(trending.size() <= entries.size(), "the trending strip is drawn from the list");
    FUZZ_CHECK(searchDestinations(entries, QString()).size() == entries.size(), "an empty search keeps all");
    for (const Json &entry : entries) {
        const QString code = destinationCode(entry);
        const QString name = destinationName(entry);
        FUZZ_CHECK(!searchDestinations({entry}, name).empty() || name.isEmpty(), "an entry is found by its own name");
        const QUrl flag = flagImageUrl(code, flagBase);
        if (!flag.isEmpty()) {
            FUZZ_CHECK(flag.host() == QStringLiteral("flags.example"), "a flag stays on the flag service");
            // Eleven characters are "/w80/" (5), a two-character code and ".png" (4), as in
            // "/w80/de.png"; a code that brought in a slash or more text would change the length.
            FUZZ_CHECK(flag.path().size() == 11 && flag.path().startsWith(QLatin1String("/w80/")) && flag.path().endsWith(QLatin1String(".png")), "a flag is /w80/xx.png");
        }
    }
}

void checkPlans(const EsimEntries &plans)
{
    // Whatever the store names as currency, a price text ends in a plain, finite number.
    static const QRegularExpression endsInNumber(QStringLiteral("(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    for (const Json &plan : plans) {
        const double value = _getPlanPriceValue(plan);
        FUZZ_CHECK(std::isfinite(value) && value >= 0 && value < maxPrice, "a price value is finite and in range");
        const QString text = _getPriceDisplay(plan);
        const auto number = endsInNumber.match(text);
        FUZZ_CHECK(number.hasMatch(), "a price text ends in a plain number");
        // The match can include trailing white space, hence trimmed(). An exponent can still
        // overflow: "1e999" matches the pattern but converts to infinity, which stops the run
        // here.
        FUZZ_CHECK(std::isfinite(number.captured(0).trimmed().toDouble()), "a price text shows a finite number");
        const QString title = _getPlanTitle(plan);
        // Only the first word is tested. Without a space indexOf gives -1, and left(-1) returns
        // the whole title.
        FUZZ_CHECK(!title.isEmpty() && !showsNonNumber(title.left(title.indexOf(QLatin1Char(' ')))), "a title shows a number");
        const QUrl picture = planImageUrl(plan);
        FUZZ_CHECK(picture.isEmpty() || isWebAddress(picture), "only web pictures are loaded");

        const QString offerId = planOfferId(plan);
        const QString code = entryText(plan, "country");
        const QUrl checkout = checkoutUrl(code, offerId, checkoutBase);
        FUZZ_CHECK(checkout.host() == QStringLiteral("shop.example") && !checkout.hasFragment(), "checkout stays on the store");
        const QUrlQuery query(checkout);
        // A code such as "DE&plan=x" must stay one value; put in unescaped, it would make three
        // items here instead of two.
        FUZZ_CHECK(query.queryItems().size() == 2, "checkout has exactly country and plan");
        // FullyDecoded is needed because the default form may leave some characters
        // percent-encoded, and the comparison with the raw code would then fail.
        FUZZ_CHECK(query.queryItemValue(QStringLiteral("country"), QUrl::FullyDecoded) == code, "the code arrives intact");
        FUZZ_CHECK(query.queryItemValue(QStringLiteral("plan"), QUrl::FullyDecoded) == offerId, "the offer arrives intact");
    }

    const EsimEntries sorted = sortPlansByPrice(plans);
    FUZZ_CHECK(sorted.size() == plans.size(), "sorting keeps every plan");
    // Starting at 1 leaves empty and one-plan lists without a comparison and keeps i - 1 from
    // wrapping around.
    for (size_t i = 1; i < sorted.size(); ++i)
        FUZZ_CHECK(_getPlanPriceValue(sorted[i - 1]) <= _getPlanPriceValue(sorted[i]), "plans are in price order");

    FUZZ_CHECK(_applyFilters(plans, QStringLiteral("All"), QStringLiteral("All")).size() == plans.size(), "All keeps all");
    // Depends on the order of dataLabels(): counts of 10, 7, 3 pass, while 10, 3, 7 stop the run.
    // Only counts are compared, not which plans remain.
    size_t previous = plans.size();
    for (const QString &label : dataLabels()) {
        const size_t shown = _applyFilters(plans, QStringLiteral("All"), label).size();
        FUZZ_CHECK(shown <= previous, "each data label narrows the one before");
        previous = shown;
    }
    // The first label is left out of the sum, since one that keeps every plan, as "All" does,
    // would count them all again. With a single plan, two overlapping durations give 2 > 1.
    size_t durations = 0;
    for (const QString &label : durationLabels().mid(1))
        durations += _applyFilters(plans, label, QStringLiteral("All")).size();
    FUZZ_CHECK(durations <= plans.size(), "a plan passes at most one duration");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Json body = parseOutsideJson(fuzz::bytes(data, size));
    if (body.is_discarded())
        return 0;
    // Both lists are looked up in the same body, so one input can exercise both; a list that is
    // refused is skipped without ending the run.
    if (const auto countries = EsimService::answerEntries(body, "countries"))
        checkDestinations(*countries);
    if (const auto plans = EsimService::answerEntries(body, "plans")) {
        checkPlans(*plans);
        checkDestinations(*plans);
    }
    return 0;
}
