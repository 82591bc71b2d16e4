/*
 * Runs the plans page from the pushed destination to the checkout. The static open leaves code and
 * name in a shared slot and pushes the page, whose default constructor reads them back. Loaded
 * plans are sorted once into m_all, and each filter change rebuilds the shown rows from there.
 * Tapping a row copies its plan into the sheet, from which the sheet texts and the purchase are
 * derived. Three signals keep list, sheet and checkout message updates apart.
 */
#include "views/esim/esim_plans_view.h"

#include "core/async.h"
#include "core/screen_stack.h"
#include "core/view_ref.h"
#include "esim/esim_plans.h"
#include "esim/esim_service.h"
#include "platform/url_opener.h"
#include "views/esim/esim_countries_view.h"

namespace duvuzero {

namespace {

// The model passes a position in this list and the constructor's lambda turns it back into a name,
// so the order is free, but each name must match a branch of describePlan.
const QByteArrayList planRoles{"figure", "amountLabel", "validity", "price", "unlimited", "premium", "ribbon"};

bool isPremium(const Json &plan)
{
    return planOfferId(plan).contains(QLatin1String("_ULP_"));
}


// The destination the next page without arguments shows.
struct Destination {
    QString code;
    QString name;
};

Destination &nextDestination()
{
    // One slot for the process: a second open before the page is created overwrites the first
    // destination.
    static Destination destination;
    return destination;
}

} // namespace

QString planDaysText(const Json &plan)
{
    const double days = planDurationDays(plan);
    // Only exactly 1 takes the singular; 0 and 1.5 both take "Days".
    return countText(days) + (days == 1 ? QStringLiteral(" Day") : QStringLiteral(" Days"));
}

QVariant describePlan(const Json &plan, const QByteArray &role)
{
    const bool unlimited = isUnlimited(plan);
    if (role == "figure")
        return unlimited ? QStringLiteral("∞") : countText(planDataGb(plan));
    if (role == "amountLabel")
        return unlimited ? QStringLiteral("Unlimited Data") : QStringLiteral("GB Data");
    if (role == "validity")
        return planDaysText(plan) + QStringLiteral(" Validity");
    if (role == "price")
        return _getPriceDisplay(plan);
    if (role == "unlimited")
        return unlimited;
    if (role == "premium")
        return isPremium(plan);
    if (role == "ribbon") {
        // A limited plan has no ribbon even when its offer id contains "_ULP_", although its
        // "premium" role is still true.
        if (!unlimited)
            return QString();
        return isPremium(plan) ? QStringLiteral("PREMIUM") : QStringLiteral("UNLIMITED");
    }
    return {};
}

EsimPlansView::EsimPlansView(QObject *parent)
    : EsimPlansView(nextDestination().code, nextDestination().name, parent)
{
}

EsimPlansView::EsimPlansView(QString code, QString name, QObject *parent)
    : QObject(parent),
      m_code(std::move(code)),
      m_name(std::move(name)),
      m_shown(planRoles, [](const Json &plan, int role) { return describePlan(plan, planRoles.at(role)); })
{
}

EsimPlansView::~EsimPlansView() = default;

void EsimPlansView::open(const QString &code, const QString &name)
{
    // Must be set before the push, since the new page copies the destination when it is
    // constructed.
    nextDestination() = {code, name};
    appNavigatorKey().push(QStringLiteral("EsimPlansScreen"));
}

void EsimPlansView::start()
{
    if (m_started)
        return;
    m_started = true;
    detach(load(), QStringLiteral("EsimPlansScreen.load"));
}

QCoro::Task<> EsimPlansView::load()
{
    try {
        EsimEntries plans = co_await m_lifetime.guard(EsimService::getPlans(m_code));
        setPlans(std::move(plans));
    } catch (const OwnerGone &) {
        // Reached when the view no longer exists, so only the log is used, no member.
        debugLog(QStringLiteral("EsimPlansScreen: closed before its plans arrived; they are dropped"));
    }
}

QUrl EsimPlansView::flagSource() const
{
    return EsimCountriesView::_buildCountryFlag(m_code);
}

QStringList EsimPlansView::durationLabels() const
{
    // The qualification is needed: a bare durationLabels() would find this member and recurse
    // without end. The same holds for dataLabels.
    return duvuzero::durationLabels();
}

QStringList EsimPlansView::dataLabels() const
{
    return duvuzero::dataLabels();
}

void EsimPlansView::setPlans(EsimEntries plans)
{
    m_all = sortPlansByPrice(std::move(plans));
    // Resets a filter chosen while the plans were still loading, so the first list shown is
    // complete.
    m_durationFilter = QStringLiteral("All");
    m_dataFilter = QStringLiteral("All");
    // Cleared before applyFilters, whose signal makes QML read loading and noPlans again.
    m_loading = false;
    applyFilters();
}

void EsimPlansView::applyFilters()
{
    // Starts from m_all rather than the shown rows, so going back to a wider filter brings plans
    // back in price order.
    m_shown.setEntries(_applyFilters(m_all, m_durationFilter, m_dataFilter));
    emit changed();
}

void EsimPlansView::chooseDuration(const QString &label)
{
    // An unknown label is ignored and leaves the current filter in place.
    if (!duvuzero::durationLabels().contains(label))
        return;
    m_durationFilter = label;
    applyFilters();
}

void EsimPlansView::chooseData(const QString &label)
{
    if (!duvuzero::dataLabels().contains(label))
        return;
    m_dataFilter = label;
    applyFilters();
}

void EsimPlansView::openPlan(int row)
{
    const Json *plan = m_shown.entry(row);
    if (!plan)
        return;
    // A copy, not the pointer: a filter change replaces the model's entries while the sheet may
    // still show this plan.
    m_sheetPlan = *plan;
    emit sheetChanged();
}

void EsimPlansView::closePlan()
{
    // Closing a closed sheet emits nothing, so repeated calls are harmless to bindings.
    if (!m_sheetPlan)
        return;
    m_sheetPlan.reset();
    emit sheetChanged();
}

QUrl EsimPlansView::sheetImage() const
{
    return m_sheetPlan ? planImageUrl(*m_sheetPlan) : QUrl();
}

QString EsimPlansView::sheetValidity() const
{
    return m_sheetPlan ? planDaysText(*m_sheetPlan) : QString();
}

QString EsimPlansView::sheetData() const
{
    if (!m_sheetPlan)
        return {};
    // Unlimited is tested first, so the data amount is formatted only for limited plans: 5 GB
    // reads "5 GB".
    return isUnlimited(*m_sheetPlan) ? QStringLiteral("Unlimited") : countText(planDataGb(*m_sheetPlan)) + QStringLiteral(" GB");
}

QString EsimPlansView::sheetTitle() const
{
    return m_sheetPlan ? _getPlanTitle(*m_sheetPlan) : QString();
}

QString EsimPlansView::sheetPrice() const
{
    return m_sheetPlan ? _getPriceDisplay(*m_sheetPlan) : QString();
}

void EsimPlansView::purchase(QObject *page)
{
    if (m_sheetPlan)
        _launchCheckout(planOfferId(*m_sheetPlan), page);
}

void EsimPlansView::_launchCheckout(const QString &offerId, QObject *page)
{
    // The sheet closes first, whether or not the browser then opens.
    closePlan();
    const QUrl url = checkoutUrl(m_code, offerId);
    // An empty address is never handed to the opener and counts as a failure, like an opener that
    // returns false.
    if (!url.isEmpty() && openExternalUrl(url))
        return;
    debugLog(QStringLiteral("EsimPlansScreen: the checkout page could not be opened"));
    // The page may have left the screen by now; then the failure is only logged.
    if (ViewRef(page).isOnScreen())
        showCheckoutMessage();
}

void EsimPlansView::showCheckoutMessage()
{
    m_checkoutMessage = QStringLiteral("Could not open checkout page.");
    emit checkoutMessageChanged();
    // Held by the view because the timer has to outlast this call to clear the text 4000 ms later;
    // another failure puts a new timer in its place.
    m_checkoutMessageTimer = std::make_unique<Timer>(Clock::instance(), checkoutMessageFor, Timer::Kind::OneShot, [this] {
        m_checkoutMessage.clear();
        emit checkoutMessageChanged();
    });
}

void EsimPlansView::back()
{
    appNavigatorKey().pop();
}

} // namespace duvuzero
