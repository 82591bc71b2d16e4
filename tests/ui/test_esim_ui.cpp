// The eSIM pages on the real QML offscreen against the development eSIM
// store: destinations with search and the trending strip, the built-in list
// when the store hangs, a page closed before the answer, the plans with
// their filters, the detail sheet and the checkout handed to the URL opener.
// Screenshots of each page in both themes go to the build folder.
#include "app/start_up.h"
#include "core/debug_log.h"
#include "core/screen_stack.h"
#include "esim/esim_plans.h"
#include "esim/esim_service.h"
#include "platform/url_opener.h"
#include "screen_waits.h"
#include "support/esim_fixture.h"
#include "support/network_idle.h"
#include "support/queued_events.h"
#include "ui_support.h"
#include "views/esim/esim_countries_view.h"
#include "views/esim/esim_plans_view.h"

#include <QPointer>
#include <QTest>
#include <QUrlQuery>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using devpanel::Fault;

namespace {

// The splash's start-up check never ends here: the pages are pushed over it.
QCoro::Task<> initialisationThatNeverEnds(ViewRef)
{
    // The awaiter never resumes this coroutine, so whatever waits for the start-up check stays
    // suspended. The splash thus remains the bottom page, and tests can expect "SplashScreen" as
    // the current route after their own page closes.
    co_await std::suspend_always{};
}

// The visible item of that name whose `property` is `value`.
QQuickItem *findVisibleWith(QQuickItem *root, const QString &name, const char *property, const QString &value)
{
    // A hidden item ends the search for its whole subtree, so a match inside a hidden page is not
    // returned. A null root gives null as well.
    if (!root || !root->isVisible())
        return nullptr;
    // The property is compared as text. An item without that property yields an invalid variant,
    // which converts to an empty string and so cannot match a non-empty value.
    if (root->objectName() == name && root->property(property).toString() == value)
        return root;
    // The search is depth first and the first match wins. It follows the visual children, where
    // delegates of a view appear, not the QObject children.
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findVisibleWith(child, name, property, value))
            return found;
    }
    return nullptr;
}

// Collects one role in row order, so a single comparison with a list checks the values, their
// order and the row count together.
QStringList column(const EsimListModel *model, const QString &role)
{
    QStringList values;
    for (int row = 0; row < model->count(); ++row)
        values.append(model->value(row, role).toString());
    return values;
}

} // namespace

// Most tests call start(), put faults or data into the development store, open a page and then
// read both the view object and the visible items. Two kinds of time are in use: the waits of
// QTest run in real time, while the limits of the pages are reached by advancing the fixture's
// clock by hand.
class TestEsimUi : public QObject {
    Q_OBJECT

    std::unique_ptr<EsimFixture> m_esim;
    // Declared after the fixture, so that default destruction also frees the frame first, in the
    // order cleanup() uses.
    std::unique_ptr<AppFrame> m_frame;

    // Returns null when there is no window or it is not exposed in time, so callers have to check
    // the result before they touch any item.
    QQuickWindow *start(bool dark = false)
    {
        // The fixture has to exist before startApplication(), because preferences are written into
        // its world first and the application then starts with them.
        m_esim = std::make_unique<EsimFixture>();
        if (dark)
            m_esim->world.preferences->setBool(QStringLiteral("darkMode"), true);
        m_frame = startApplication({}, initialisationThatNeverEnds);
        if (!m_frame->window || !QTest::qWaitForWindowExposed(m_frame->window))
            return nullptr;
        return m_frame->window;
    }

    // Needs a running frame, so it can only be used after start(). Null means that no visible item
    // has the name, which the tests also use to assert absence.
    QQuickItem *item(const QString &name) { return findVisible(m_frame->window, name); }

    // Waits until the page is shown and at rest.
    [[nodiscard]] bool waitForScreen(const QString &objectName)
    {
        // Being visible is not enough: while a page is still moving, a tap could miss its target
        // and a screenshot would catch a half-finished transition.
        return QTest::qWaitFor([&] { return item(objectName) != nullptr && screenAtRest(m_frame->window); },
                               settleLimitMs);
    }

    QQuickItem *openCountries()
    {
        appNavigatorKey().push(QStringLiteral("EsimCountriesScreen"));
        return waitForScreen(QStringLiteral("esimCountriesScreen")) ? item(QStringLiteral("esimCountriesScreen")) : nullptr;
    }

    EsimCountriesView *countriesView()
    {
        QQuickItem *page = item(QStringLiteral("esimCountriesScreen"));
        // The view object is looked up by type among the QObject descendants of the page item, so
        // it can be reached only while the page is visible.
        return page ? page->findChild<EsimCountriesView *>() : nullptr;
    }

    EsimPlansView *plansView()
    {
        QQuickItem *page = item(QStringLiteral("esimPlansScreen"));
        return page ? page->findChild<EsimPlansView *>() : nullptr;
    }

    // The destinations page loaded, then the row of `name` tapped.
    EsimPlansView *openPlansOf(const QString &name)
    {
        if (!openCountries())
            return nullptr;
        EsimCountriesView *view = countriesView();
        // Rows for the store's destinations can exist only once the list has arrived, so the
        // search for the row starts after loading has ended.
        if (!QTest::qWaitFor([&] { return !view->loading(); }, 10000))
            return nullptr;
        QQuickItem *row = nullptr;
        // The model is filled before its delegates necessarily exist, so the row is searched for
        // again at each poll. The lambda keeps the found item in `row` for the tap below.
        if (!QTest::qWaitFor([&] {
                row = findVisibleWith(m_frame->window->contentItem(), QStringLiteral("esimDestinationRow"), "name", name);
                return row != nullptr;
            }, 5000))
            return nullptr;
        tap(m_frame->window, row);
        if (!waitForScreen(QStringLiteral("esimPlansScreen")))
            return nullptr;
        EsimPlansView *plans = plansView();
        // The plans are awaited too, so a non-null result means the page is at rest and its list
        // can be examined at once.
        return plans && QTest::qWaitFor([&] { return !plans->loading(); }, 10000) ? plans : nullptr;
    }

    void type(const QString &text)
    {
        QQuickItem *field = item(QStringLiteral("esimSearchField"));
        QVERIFY(field);
        // Key events go to the item that has the focus, so the field is tapped and its focus
        // awaited before the first key is sent.
        tap(m_frame->window, field);
        QTRY_VERIFY(field->hasActiveFocus());
        // Characters are sent one at a time and join the text the field already holds; nothing is
        // cleared first. The conversion to Latin-1 limits this helper to such characters.
        for (const QChar c : text)
            QTest::keyClick(m_frame->window, c.toLatin1());
    }

    // The qualification is needed: the member hides the free function of the same name, so a plain
    // call would look up the member instead.
    void shoot(const QString &name) { testing::shoot(*m_frame, name); }
    void switchTheme() { testing::switchTheme(*m_frame); }

    // Both themes of what is shown now.
    void shootBoth(const QString &name)
    {
        // The theme is switched twice, so the test goes on in the theme it had before. The light
        // name is right only if the light theme is active on entry.
        shoot(name + QStringLiteral("-light.png"));
        switchTheme();
        shoot(name + QStringLiteral("-dark.png"));
        switchTheme();
    }

private slots:
    void cleanup()
    {
        endOpenRequests(); // before the objects that wait for them go
        // The frame goes before the fixture, since its pages use the store, preferences and clock
        // held there. QTest calls this after failed tests too, and resetting an empty pointer is
        // harmless when a test started no frame.
        m_frame.reset();
        m_esim.reset();
    }

    void destinationsSearchAndTrending()
    {
        QQuickWindow *window = start();
        QVERIFY(window);
        QVERIFY(openCountries());
        EsimCountriesView *view = countriesView();
        QVERIFY(view);
        QTRY_VERIFY(!view->loading());
        QCOMPARE(textOf(item(QStringLiteral("esimTitle"))), QStringLiteral("Global eSIM"));
        // The expected count is taken from the catalogue, so adding a country there does not break
        // this test. The trending codes below are fixed, order included.
        QCOMPARE(view->destinations()->count(), int(m_esim->store.catalogue().countries().size()));
        QCOMPARE(column(view->trending(), QStringLiteral("code")),
                 QStringList({"JP", "US", "GB", "DE", "FR", "IT", "ES", "AE"}));
        QVERIFY(item(QStringLiteral("esimBanner")));
        QVERIFY(item(QStringLiteral("esimTrendingStrip")));
        QCOMPARE(textOf(item(QStringLiteral("esimListHeading"))), QStringLiteral("All Destinations"));

        // Flags come from the store at 80 px; a code of three letters shows the globe.
        // Pictures arrive in any order: the first shown need not be Japan's.
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("flagPicture")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_esim->store.requestsTo("GET", QStringLiteral("w80/jp.png")).isEmpty(), 20000);
        QCOMPARE(view->_buildCountryFlag(QStringLiteral("GLB")), QUrl());
        QTRY_VERIFY(item(QStringLiteral("esimDestinationRow")));
        shootBoth(QStringLiteral("esim-destinations"));

        // "ae" occurs nowhere in "United Arab Emirates", so this match comes from the code AE and
        // shows that the search covers codes and ignores case.
        type(QStringLiteral("ae"));
        QCOMPARE(column(view->destinations(), QStringLiteral("name")), QStringList({"United Arab Emirates"}));
        QCOMPARE(textOf(item(QStringLiteral("esimListHeading"))), QStringLiteral("Search Results"));
        QVERIFY(!item(QStringLiteral("esimBanner")));
        QVERIFY(!item(QStringLiteral("esimTrendingSection")));
        // The model is already filtered when the keys have been handled, but its delegates follow
        // later. Hence the plain comparison for the model above and the retrying one for the item
        // here.
        QTRY_COMPARE(textOf(item(QStringLiteral("esimDestinationName"))), QStringLiteral("United Arab Emirates"));
        shootBoth(QStringLiteral("esim-search"));

        // Clearing empties the field, brings the full list back and removes the clear button
        // itself, all without another wait.
        tap(window, item(QStringLiteral("esimClearButton")));
        QCOMPARE(item(QStringLiteral("esimSearchField"))->property("text").toString(), QString());
        QCOMPARE(view->destinations()->count(), int(m_esim->store.catalogue().countries().size()));
        QVERIFY(!item(QStringLiteral("esimClearButton")));

        // Again a match by code: "Germany" contains no "de", but its code is DE.
        type(QStringLiteral("De"));
        QCOMPARE(column(view->destinations(), QStringLiteral("name")), QStringList({"Germany"}));
        // The field still holds "De", so the two letters extend that text to something no
        // destination matches. The heading disappears together with the list.
        type(QStringLiteral("zz"));
        QTRY_VERIFY(item(QStringLiteral("esimNoDestinations")));
        QCOMPARE(textOf(item(QStringLiteral("esimNoDestinations"))), QStringLiteral("No destinations found."));
        QVERIFY(!item(QStringLiteral("esimListHeading")));
        shootBoth(QStringLiteral("esim-no-destinations"));

        // The back button closes the page.
        tap(window, item(QStringLiteral("esimBackButton")));
        QTRY_VERIFY(!findItem(window, QStringLiteral("esimCountriesScreen")));
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("SplashScreen"));
    }

    void keyboardReachesTheDestinations()
    {
        QQuickWindow *window = start();
        QVERIFY(window);
        QVERIFY(openCountries());
        QTRY_VERIFY(!countriesView()->loading());
        // The search field takes the focus when the page opens, without a tap. The single Tab
        // below depends on this starting point.
        QTRY_VERIFY(item(QStringLiteral("esimSearchField"))->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *focused = window->activeFocusItem();
        QVERIFY(focused);
        // The next stop after the search field is the first trending card, which is Japan because
        // JP leads the trending list. Return on it must therefore open the plans of JP.
        QCOMPARE(focused->objectName(), QStringLiteral("esimTrendingCard"));
        QCOMPARE(focused->property("name").toString(), QStringLiteral("Japan"));
        shoot(QStringLiteral("esim-keyboard-focus-light.png"));
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(waitForScreen(QStringLiteral("esimPlansScreen")));
        QCOMPARE(plansView()->code(), QStringLiteral("JP"));
        // Escape closes just the top page, so the destinations page underneath becomes current
        // again, not the splash.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!findItem(window, QStringLiteral("esimPlansScreen")));
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("EsimCountriesScreen"));
    }

    void storeThatHangsGivesTheBuiltInList()
    {
        QVERIFY(start());
        // The fault is set before the page is pushed, because opening the page is what sends the
        // request.
        m_esim->store.faults().always("GET", QStringLiteral("api/esim/countries"), Fault::hang());
        QVERIFY(openCountries());
        EsimCountriesView *view = countriesView();
        QVERIFY(item(QStringLiteral("esimCountriesLoading")));
        // Typing while the list loads: the arriving list is shown unfiltered
        // under "Search Results".
        type(QStringLiteral("ja"));
        // The limit is 10,000 ms, checked from both sides: after 9,999 ms the page still loads,
        // and one more millisecond ends the wait.
        m_esim->world.clock.advance(9999ms);
        // Lets everything the clock set off run first. Without it the next check could pass merely
        // because a finished wait had not been delivered yet.
        runQueuedEvents();
        QVERIFY(view->loading());
        m_esim->world.clock.advance(1ms);
        QTRY_VERIFY(!view->loading());
        // These counts belong to the built-in list, not to the store's catalogue, so they have to
        // be changed together with that list.
        QCOMPARE(view->destinations()->count(), 11);
        QCOMPARE(view->trending()->count(), 8);
        QTRY_COMPARE(textOf(item(QStringLiteral("esimListHeading"))), QStringLiteral("Search Results"));
        QCOMPARE(item(QStringLiteral("esimSearchField"))->property("text").toString(), QStringLiteral("ja"));
    }

    // The store either never answers (the page's time limit ends the wait)
    // or answers once the page and its view are gone.
    void pageClosedBeforeTheAnswer_data()
    {
        // QFETCH finds the columns by name and type, so both must agree with the fetches in the
        // test function.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("plans");
        QTest::addColumn<bool>("storeAnswers");
        QTest::addColumn<QString>("dropped");
        // The captured log is searched for these texts, so a reworded message in a page has to be
        // changed here as well.
        const QString destinationsDropped =
            QStringLiteral("EsimCountriesScreen: closed before its destinations arrived; they are dropped");
        const QString plansDropped = QStringLiteral("EsimPlansScreen: closed before its plans arrived; they are dropped");
        // The four rows combine two pages with two endings. `path` and `plans` belong together:
        // the fault is set on the request which the chosen page sends.
        QTest::newRow("destinations") << QStringLiteral("api/esim/countries") << false << false << destinationsDropped;
        QTest::newRow("destinations, answered") << QStringLiteral("api/esim/countries") << false << true << destinationsDropped;
        QTest::newRow("plans") << QStringLiteral("api/esim/plans") << true << false << plansDropped;
        QTest::newRow("plans, answered") << QStringLiteral("api/esim/plans") << true << true << plansDropped;
    }

    void pageClosedBeforeTheAnswer()
    {
        QFETCH(QString, path);
        QFETCH(bool, plans);
        QFETCH(bool, storeAnswers);
        QFETCH(QString, dropped);
        QVERIFY(start());
        // A held request waits in the store until release() answers it, while a hanging one stays
        // unanswered and only the clock can end the wait.
        m_esim->store.faults().always("GET", path, storeAnswers ? Fault::hold() : Fault::hang());
        LogCapture log;
        if (plans)
            EsimPlansView::open(QStringLiteral("DE"), QStringLiteral("Germany"));
        else
            appNavigatorKey().push(QStringLiteral("EsimCountriesScreen"));
        const QString pageName = plans ? QStringLiteral("esimPlansScreen") : QStringLiteral("esimCountriesScreen");
        QVERIFY(waitForScreen(pageName));
        // The request must have reached the store before the page closes; otherwise release()
        // could run with nothing held and no late answer would be tested.
        if (storeAnswers)
            QVERIFY(QTest::qWaitFor([&] { return m_esim->store.held().count() == 1; }));
        // The guarded pointer becomes null when the page is destroyed. Waiting for that makes sure
        // the answer or time limit below comes after the page has gone.
        QPointer<QQuickItem> page = item(pageName);
        appNavigatorKey().pop();
        QTRY_VERIFY(page.isNull());
        if (storeAnswers)
            m_esim->store.held().release();
        else
            m_esim->world.clock.advance(EsimService::timeLimit);
        QTRY_VERIFY(log.contains(dropped));
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("SplashScreen"));
        // Closing a page early counts as a dropped result, not as a failed load, so no such
        // failure may be logged.
        QVERIFY(!log.mentions(QStringLiteral(".load failed")));
    }

    void plansSortedAndFiltered()
    {
        QQuickWindow *window = start();
        QVERIFY(window);
        EsimPlansView *view = openPlansOf(QStringLiteral("Germany"));
        QVERIFY(view);
        QCOMPARE(view->code(), QStringLiteral("DE"));
        QCOMPARE(textOf(item(QStringLiteral("esimPlansTitle"))), QStringLiteral("Germany"));
        // One visit makes exactly one request, carrying the country code and not the name, with a
        // limit of 100 plans.
        const QList<devpanel::PanelRequest> asked = m_esim->store.requestsTo("GET", QStringLiteral("api/esim/plans"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.front().query.queryItemValue(QStringLiteral("country")), QStringLiteral("DE"));
        QCOMPARE(asked.front().query.queryItemValue(QStringLiteral("limit")), QStringLiteral("100"));

        // Sorted by price value, cheapest first; prices never NaN or inf.
        const EsimEntries &all = view->allPlans();
        QCOMPARE(all.size(), size_t(12));
        // Comparing each neighbouring pair is enough to prove the whole order. Equal prices are
        // allowed, and starting at 1 keeps `i - 1` within range.
        for (size_t i = 1; i < all.size(); ++i)
            QVERIFY(_getPlanPriceValue(all[i - 1]) <= _getPlanPriceValue(all[i]));
        for (const QString &price : column(view->plans(), QStringLiteral("price")))
            QVERIFY2(!price.contains(QLatin1String("nan"), Qt::CaseInsensitive) && !price.contains(QLatin1String("inf")), qPrintable(price));
        QTRY_VERIFY(item(QStringLiteral("esimPlanCard")));
        // The first price label found has to show the first entry of the sorted list, which ties
        // the order on screen to the order in the view.
        QCOMPARE(textOf(item(QStringLiteral("esimPlanPrice"))), _getPriceDisplay(all.front()));
        shootBoth(QStringLiteral("esim-plans"));

        // Scrolled: the header collapses to its pinned height and stays.
        QQuickItem *header = item(QStringLiteral("esimPlansHeader"));
        QCOMPARE(header->height(), 220.0);
        QQuickItem *list = item(QStringLiteral("esimPlanList"));
        // The start of a list view's content need not be at 0, so the offset is added to originY.
        // 600 px is well beyond the 164 px the header loses between 220 and 56.
        list->setProperty("contentY", list->property("originY").toReal() + 600);
        QTRY_COMPARE(header->height(), 56.0);
        shootBoth(QStringLiteral("esim-plans-scrolled"));
        // Back at the start the header must grow to its full height again, which also restores the
        // layout for the taps on the filters.
        list->setProperty("contentY", list->property("originY").toReal());
        QTRY_COMPARE(header->height(), 220.0);

        // Both filters apply together: 7d leaves three plans, and 10GB+ then leaves one of them,
        // an unlimited plan. Unlimited data thus counts as 10 GB or more.
        tap(window, item(QStringLiteral("durationChip_7d")));
        QCOMPARE(view->durationFilter(), QStringLiteral("7d"));
        QCOMPARE(view->plans()->count(), 3);
        tap(window, item(QStringLiteral("dataChip_10GB+")));
        QCOMPARE(column(view->plans(), QStringLiteral("ribbon")), QStringList({"UNLIMITED"}));
        // The duration is set back first, since the 7d filter would otherwise still narrow the
        // result. Four unlimited plans remain, each with the infinity sign as its figure.
        tap(window, item(QStringLiteral("durationChip_All")));
        tap(window, item(QStringLiteral("dataChip_Unlimited")));
        QCOMPARE(column(view->plans(), QStringLiteral("figure")), QStringList(4, QStringLiteral("∞")));
        QTRY_VERIFY(item(QStringLiteral("esimPlanRibbon")));
        shootBoth(QStringLiteral("esim-plans-unlimited"));

        // The Unlimited filter is still set, so this asks for an unlimited one-day plan, which
        // Germany lacks. Setting the data filter to All then shows the single one-day plan.
        tap(window, item(QStringLiteral("durationChip_1d")));
        QTRY_VERIFY(item(QStringLiteral("esimNoPlans")));
        QCOMPARE(textOf(item(QStringLiteral("esimNoPlans"))), QStringLiteral("No plans match your filters."));
        QVERIFY(!item(QStringLiteral("esimPlanCard")));
        // The filter rows stay usable.
        tap(window, item(QStringLiteral("dataChip_All")));
        QCOMPARE(view->plans()->count(), 1);
        QTRY_VERIFY(item(QStringLiteral("esimPlanCard")));

        // Destinations, plans, flags and pictures: nothing of the panel's reached the store.
        const QList<QByteArray> secrets{m_esim->guestToken.toUtf8(), "access-token-for-the-panel-only",
                                        Settings::instance().appKey.toUtf8(), Settings::instance().apiToken.toUtf8()};
        // Proves that flag requests are among the recorded ones, so the loop below really covers
        // them.
        QVERIFY(!m_esim->store.requestsTo("GET", QStringLiteral("w80/*")).isEmpty());
        for (const devpanel::PanelRequest &request : m_esim->store.requests()) {
            for (const auto &[name, value] : request.headers) {
                // Header names are not case-sensitive in HTTP, so the name is lowered before the
                // comparison.
                QVERIFY2(name.toLower() != "authorization", name.constData());
                for (const QByteArray &secret : secrets)
                    QVERIFY2(secret.isEmpty() || !value.contains(secret), name.constData());
            }
        }
    }

    void labelTappedWhileLoadingIsUndone()
    {
        QQuickWindow *window = start();
        QVERIFY(window);
        m_esim->store.faults().script("GET", QStringLiteral("api/esim/plans"), {Fault::hang()});
        EsimPlansView::open(QStringLiteral("JP"), QStringLiteral("Japan"));
        QVERIFY(waitForScreen(QStringLiteral("esimPlansScreen")));
        EsimPlansView *view = plansView();
        QVERIFY(item(QStringLiteral("esimPlansLoading")));
        // The filter chips already work while the plans load, so the choice takes effect at once
        // and there is something to undo.
        tap(window, item(QStringLiteral("durationChip_30d")));
        QCOMPARE(view->durationFilter(), QStringLiteral("30d"));
        // Jumps over the whole time limit in one step. When the wait ends, the page resets the
        // filter even though it received no plans.
        m_esim->world.clock.advance(EsimService::timeLimit);
        QTRY_VERIFY(!view->loading());
        // The store gave nothing in time: no plans, and the label is undone.
        QCOMPARE(view->durationFilter(), QStringLiteral("All"));
        QTRY_VERIFY(item(QStringLiteral("esimNoPlans")));
    }

    void detailSheetAndCheckout()
    {
        QQuickWindow *window = start();
        QVERIFY(window);
        QList<QUrl> opened;
        bool opens = true;
        // The lambda captures `opens` by reference, so the test can switch from success to failure
        // later without installing a second opener.
        ScopedUrlOpener opener([&](const QUrl &url) {
            opened.append(url);
            return opens;
        });
        EsimPlansView *view = openPlansOf(QStringLiteral("Germany"));
        QVERIFY(view);
        // The two filters together leave a single plan, so there is no doubt which card is tapped
        // or which entry the sheet must show.
        tap(window, item(QStringLiteral("dataChip_Unlimited")));
        tap(window, item(QStringLiteral("durationChip_30d")));
        QCOMPARE(view->plans()->count(), 1);
        QTRY_VERIFY(item(QStringLiteral("esimPlanCard")));
        tap(window, item(QStringLiteral("esimPlanCard")));
        QTRY_VERIFY(view->sheetOpen());
        QTRY_VERIFY(findVisible(window, QStringLiteral("esimPurchaseButton")));
        QCOMPARE(textOf(findVisible(window, QStringLiteral("esimSheetTitle"))), QStringLiteral("Premium Unlimited"));
        QCOMPARE(view->sheetValidity(), QStringLiteral("30 Days"));
        QCOMPARE(view->sheetData(), QStringLiteral("Unlimited"));
        QCOMPARE(textOf(findVisible(window, QStringLiteral("esimSheetName"))), QStringLiteral("Germany"));
        // A copy of the entry, used both for the price in the sheet and for the offer id in the
        // checkout address.
        const Json plan = *view->plans()->entry(0);
        QCOMPARE(textOf(findVisible(window, QStringLiteral("esimSheetPrice"))), _getPriceDisplay(plan));
        shootBoth(QStringLiteral("esim-sheet"));

        // "Purchase eSIM": the sheet closes and the opener gets the checkout.
        tap(window, findVisible(window, QStringLiteral("esimPurchaseButton")));
        QTRY_VERIFY(!view->sheetOpen());
        QCOMPARE(opened.size(), 1);
        const QUrl url = opened.front();
        // The address is compared without its query first; the query is then checked by item, so
        // the order of its items does not matter.
        QCOMPARE(url.adjusted(QUrl::RemoveQuery).toString(), m_esim->store.checkoutUrl());
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("country")), QStringLiteral("DE"));
        QCOMPARE(query.queryItemValue(QStringLiteral("plan")), planOfferId(plan));
        QVERIFY(!item(QStringLiteral("esimCheckoutMessage")));

        // A browser that cannot open it: the message for 4 s.
        opens = false;
        // The old sheet has to be off the screen before the next tap. Otherwise its button could
        // satisfy the wait below although no new sheet had opened.
        QTRY_VERIFY(!findVisible(window, QStringLiteral("esimPurchaseButton")));
        tap(window, item(QStringLiteral("esimPlanCard")));
        QTRY_VERIFY(findVisible(window, QStringLiteral("esimPurchaseButton")));
        // Return in the open sheet acts as the purchase button. The opener is still called, hence
        // the second address, but its false result brings up the message.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(opened.size(), 2);
        QTRY_VERIFY(item(QStringLiteral("esimCheckoutMessage")));
        QCOMPARE(textOf(item(QStringLiteral("esimCheckoutMessageText"))), QStringLiteral("Could not open checkout page."));
        shoot(QStringLiteral("esim-checkout-failed-light.png"));
        // Checked from both sides: the message is still there one millisecond before its time is
        // over and goes with the last one.
        m_esim->world.clock.advance(EsimPlansView::checkoutMessageFor - 1ms);
        QVERIFY(item(QStringLiteral("esimCheckoutMessage")));
        m_esim->world.clock.advance(1ms);
        QTRY_VERIFY(!item(QStringLiteral("esimCheckoutMessage")));

        // Escape closes the page.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!findItem(window, QStringLiteral("esimPlansScreen")));
    }

    void namesAreShownAsPlainText()
    {
        QVERIFY(start());
        // The name holds tags and an entity. Shown as rich text it would lose the tags and turn
        // "&amp;" into "&", so the test expects the string unchanged.
        m_esim->store.catalogue().setCountries(Json::array({Json{{"code", "XYZ"}, {"name", "<b>Bold</b> &amp; <i>co</i>"}}}));
        QVERIFY(openCountries());
        QTRY_COMPARE(textOf(item(QStringLiteral("esimDestinationName"))), QStringLiteral("<b>Bold</b> &amp; <i>co</i>"));
        // The text property returns the same string whatever the format, so the format is checked
        // as well.
        QCOMPARE(item(QStringLiteral("esimDestinationName"))->property("textFormat").toInt(), int(Qt::PlainText));
        // No flag for an unknown code: the globe.
        QTRY_VERIFY(item(QStringLiteral("flagGlobe")));
    }
    void oddPlansShowNoNaNOrMarkup()
    {
        QQuickWindow *window = start();
        QVERIFY(window);
        // The plans mix wrong types with extreme numbers: numbers given as strings, a negative
        // amount, a divisor of 0 and a price that is not an object. In plan "b", 1e308 / 1e-308
        // overflows a double to infinity.
        m_esim->store.catalogue().setPlans(QStringLiteral("GLB"), Json::array({
            Json{{"offerId", "a"}, {"dataGB", "5"}, {"durationDays", "7"}, {"priceDisplay", "abc"}},
            Json{{"offerId", "b"}, {"dataGB", -5}, {"durationDays", 1e300},
                 {"price", {{"suggestedFixed", 1e308}, {"currencyDivisor", 1e-308}}}},
            Json{{"offerId", "c"}, {"dataGB", 1.5}, {"durationDays", 7},
                 {"price", {{"suggestedFixed", 900}, {"currencyDivisor", 0}, {"currency", 5}}}},
            Json{{"offerId", "d_ULP_"}, {"dataUnlimited", "yes"}, {"dataGB", 3}, {"priceDisplay", 1e300},
                 {"imageUrl", "file:///etc/passwd"}},
            Json{{"offerId", 7}, {"dataUnlimited", true}, {"price", "12"}, {"imageUrl", "javascript:alert(1)"}}}));
        EsimPlansView::open(QStringLiteral("GLB"), QStringLiteral("<b>Global</b> & more"));
        QVERIFY(waitForScreen(QStringLiteral("esimPlansScreen")));
        EsimPlansView *view = plansView();
        QTRY_VERIFY(!view->loading());
        // A code of three letters is asked for as it is, and has no flag.
        QCOMPARE(m_esim->store.requestsTo("GET", QStringLiteral("api/esim/plans")).front().query.queryItemValue(QStringLiteral("country")),
                 QStringLiteral("GLB"));
        QVERIFY(view->flagSource().isEmpty());
        QTRY_VERIFY(item(QStringLiteral("flagGlobe")));
        QCOMPARE(textOf(item(QStringLiteral("esimPlansTitle"))), QStringLiteral("<b>Global</b> & more"));
        QCOMPARE(item(QStringLiteral("esimPlansTitle"))->property("textFormat").toInt(), int(Qt::PlainText));
        // The file: and javascript: image addresses among these plans must not become the header
        // picture.
        QVERIFY(view->headerImage().isEmpty());

        // Odd values do not remove a plan: all five entries stay in the list.
        QCOMPARE(view->plans()->count(), 5);
        QStringList shown;
        for (const QString &role : {QStringLiteral("figure"), QStringLiteral("validity"), QStringLiteral("price")})
            shown += column(view->plans(), role);
        // Each sheet is opened through the view without a tap, and its texts are read at once.
        // They join the list texts, so one loop can check everything.
        for (int row = 0; row < view->plans()->count(); ++row) {
            view->openPlan(row);
            shown << view->sheetTitle() << view->sheetData() << view->sheetValidity() << view->sheetPrice();
        }
        view->closePlan();
        for (const QString &text : shown) {
            // "e+" catches large numbers in exponent form, and the hyphen catches negative ones
            // such as the -5 above. No text shown for these plans, titles included, may therefore
            // contain a hyphen.
            QVERIFY2(!text.contains(QLatin1String("nan"), Qt::CaseInsensitive) && !text.contains(QLatin1String("inf"), Qt::CaseInsensitive)
                         && !text.contains(QLatin1String("e+")) && !text.contains(QLatin1Char('-')),
                     qPrintable(text));
        }
        QVERIFY(shown.contains(QStringLiteral("1.5")));
        // Comes from plan "c": 900 with a divisor of 0 is shown as 9.00, as if divided by 100, and
        // its currency, a number here, gives the euro sign.
        QVERIFY(shown.contains(QStringLiteral("€9.00")));
        shootBoth(QStringLiteral("esim-plans-odd"));
    }

    void checkoutKeepsTheAddressStructure()
    {
        // Only the fixture is created: the view is tested on its own, without a window or a pushed
        // page.
        m_esim = std::make_unique<EsimFixture>();
        QList<QUrl> opened;
        ScopedUrlOpener opener([&](const QUrl &url) {
            opened.append(url);
            return false;
        });
        EsimPlansView view(QStringLiteral("J&P #ü"), QStringLiteral("Japan"));
        // Joined without encoding, the "&" would start another query item and the "#" a fragment.
        // The country code above holds the same characters, so both values are put to the test.
        view._launchCheckout(QStringLiteral("a=b&plan=evil#x"), nullptr);
        QCOMPARE(opened.size(), 1);
        const QUrlQuery query(opened.front());
        // Exactly two items, country and plan, show that neither value was split. Full decoding is
        // asked for because the default form may leave some characters percent-encoded.
        QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 2);
        QCOMPARE(query.queryItemValue(QStringLiteral("country"), QUrl::FullyDecoded), QStringLiteral("J&P #ü"));
        QCOMPARE(query.queryItemValue(QStringLiteral("plan"), QUrl::FullyDecoded), QStringLiteral("a=b&plan=evil#x"));
        QVERIFY(!opened.front().hasFragment());
        // No page on screen asked: no message.
        QVERIFY(view.checkoutMessage().isEmpty());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the generated moc code has to be included
// below; without it the test would not link.
QTEST_MAIN(TestEsimUi)
#include "test_esim_ui.moc"
