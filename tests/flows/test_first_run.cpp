// The way from the splash to the main frame: the start-up check's routing,
// its fallbacks when the initialisation fails or never ends, the consent's
// accept, and the onboarding's forward button and "Skip".
#include "account_flow_support.h"

#include "app/first_run.h"
#include "core/debug_log.h"
#include "core/preferences.h"
#include "support/panel_fixture.h"
#include "support/quiet_world.h"
#include "support/round_trip.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using devpanel::Fault;

namespace {

// The name that init() puts on the navigator before each test; finding it there later means no
// routing has happened.
const QString splashName = QStringLiteral("SplashScreen");

// Stand-ins for the controller's initialisation.
QCoro::Task<> storesAToken(ViewRef)
{
    // Writes the token while the initialisation runs, which lets a test tell whether routing used
    // the value from before or after it.
    Preferences::instance().setString(QStringLiteral("app_account_token"), QStringLiteral("made-during-init"));
    co_return;
}

// The co_return after the throw is never reached, but it makes this function a coroutine. The
// exception is therefore kept in the task and surfaces where the task is awaited, not at the call
// itself.
QCoro::Task<> fails(ViewRef)
{
    throw std::runtime_error("catalogue store unreadable");
    co_return;
}

// Sleeps on the clock the tests advance. Fifty seconds is long enough to observe the splash, yet
// under the one-minute limit that ends an endless initialisation.
QCoro::Task<> takesFiftySeconds(ViewRef)
{
    co_await Clock::instance().sleep(50s);
}

// An absent value leaves its key unwritten, which keeps "never stored" apart from a stored false
// or an empty token.
void storeRouting(std::optional<bool> consent, std::optional<QString> token)
{
    if (consent)
        Preferences::instance().setBool(QStringLiteral("user_consent_accepted"), *consent);
    if (token)
        Preferences::instance().setString(QStringLiteral("app_account_token"), *token);
}

} // namespace

// QTest columns and QFETCH carry values through Qt's meta-type system, so both optional types are
// declared to it, at global scope as the macro requires.
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestFirstRun : public QObject {
    Q_OBJECT

private slots:
    // The snackbar and the navigator are shared by all tests in this class, so each test and data
    // row starts with no bar shown and the splash as the only screen.
    void init()
    {
        customSnackbar().hide();
        appNavigatorKey().replaceAll(splashName);
    }
    void cleanup() { customSnackbar().hide(); }

    void startUpCheckRoutes_data()
    {
        QTest::addColumn<std::optional<bool>>("consent");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QString>("screen");
        const std::optional<bool> none;
        const std::optional<QString> noToken;
        QTest::newRow("first start") << none << noToken << "UserConsentScreen";
        // A stored token does not stand in for consent: the consent screen still comes first.
        QTest::newRow("consent false, token") << std::optional<bool>(false) << std::optional<QString>("t")
                                              << "UserConsentScreen";
        QTest::newRow("consent, no token") << std::optional<bool>(true) << noToken << "OnboardingScreenWithLoader";
        // An empty token routes like a missing one.
        QTest::newRow("consent, empty token") << std::optional<bool>(true) << std::optional<QString>("")
                                              << "OnboardingScreenWithLoader";
        QTest::newRow("consent and token") << std::optional<bool>(true) << std::optional<QString>("t")
                                           << "BottomNavBar";
    }

    void startUpCheckRoutes()
    {
        QFETCH(std::optional<bool>, consent);
        QFETCH(std::optional<QString>, token);
        QFETCH(QString, screen);
        QuietWorld world;
        storeRouting(consent, token);
        GuestAuthLoginProvider auth;
        int initialised = 0;
        // This lambda is not a coroutine itself: it counts the call and hands back the task of
        // takesFiftySeconds, so the captured counter is used only during the call.
        FirstRun firstRun(auth, [&initialised](ViewRef) {
            ++initialised;
            return takesFiftySeconds({});
        });
        // Stands in for the splash view. Declared before run, it is destroyed after it and so
        // stays alive for the whole check.
        QObject splash;
        FlowRun run(firstRun.checkFirstTime(&splash));
        // The splash stays while the initialisation runs.
        world.clock.advance(49s);
        QCOMPARE(appNavigatorKey().screens(), QStringList{splashName});
        world.clock.advance(1s);
        QTRY_VERIFY(run.finished());
        QCOMPARE(initialised, 1);
        // Comparing the whole stack shows that the splash was replaced, not covered by the new
        // screen.
        QCOMPARE(appNavigatorKey().screens(), QStringList{screen});
        QVERIFY(!customSnackbar().shown());
    }

    // No token is stored at the start, and storesAToken writes one during the initialisation.
    // Ending on onboarding rather than the main frame proves that the route was decided by the
    // earlier value.
    void tokenIsReadBeforeTheInitialisation()
    {
        QuietWorld world;
        storeRouting(true, std::nullopt);
        GuestAuthLoginProvider auth;
        FirstRun firstRun(auth, storesAToken);
        QObject splash;
        FlowRun run(firstRun.checkFirstTime(&splash));
        QTRY_VERIFY(run.finished());
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("OnboardingScreenWithLoader"));
    }

    void splashThatIsGoneIsNotReplaced()
    {
        QuietWorld world;
        storeRouting(true, QStringLiteral("t"));
        GuestAuthLoginProvider auth;
        FirstRun firstRun(auth, takesFiftySeconds);
        // Allocated on the heap so that it can be deleted while the initialisation is still
        // asleep.
        auto *splash = new QObject;
        FlowRun run(firstRun.checkFirstTime(splash));
        delete splash;
        world.clock.advance(50s);
        QTRY_VERIFY(run.finished());
        // Consent and token would lead to the main frame, yet the stack is untouched: the check
        // finishes without navigating once its view is gone.
        QCOMPARE(appNavigatorKey().screens(), QStringList{splashName});
    }

    // The splash never stays for ever: a failed initialisation routes at
    // once, one that never ends after a minute; both with a bar over the frame.
    void failedOrEndlessInitialisationStillRoutes_data()
    {
        QTest::addColumn<bool>("endless");
        QTest::newRow("failure") << false;
        QTest::newRow("never ends") << true;
    }

    void failedOrEndlessInitialisationStillRoutes()
    {
        QFETCH(bool, endless);
        QuietWorld world;
        storeRouting(true, QStringLiteral("t"));
        LogCapture log;
        GuestAuthLoginProvider auth;
        // Both branches are wrapped in FirstRun::Initializer because the conditional operator
        // needs one common type for a lambda and a function.
        FirstRun firstRun(auth, endless ? FirstRun::Initializer([](ViewRef) {
            // The inner lambda is the coroutine and is called on the spot. It captures nothing, so
            // its task does not depend on the lambda object, which is gone by the time the sleep
            // ends.
            return [](ViewRef) -> QCoro::Task<> { co_await Clock::instance().sleep(24h); }({});
        })
                                        : FirstRun::Initializer(fails));
        QObject splash;
        FlowRun run(firstRun.checkFirstTime(&splash));
        if (endless) {
            // One millisecond before the minute is up the splash must still be there; the next
            // advance reaches 60,000 ms.
            world.clock.advance(59999ms);
            QCOMPARE(appNavigatorKey().current(), splashName);
            world.clock.advance(1ms);
        }
        QTRY_VERIFY(run.finished());
        // With consent and a token stored, the fallback leads to the same screen as a successful
        // start; the bar is the visible difference.
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("BottomNavBar"));
        QVERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), QStringLiteral("Start-up Problem"));
        QVERIFY(log.mentions(QStringLiteral("checkFirstTime: initialisation failed: ")));
        QVERIFY(log.mentions(endless ? QStringLiteral("took too long") : QStringLiteral("catalogue store unreadable")));
    }

    void acceptStoresConsentAndRoutesByToken_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QString>("screen");
        QTest::newRow("no token") << std::optional<QString>() << "OnboardingScreenWithLoader";
        QTest::newRow("empty token") << std::optional<QString>("") << "OnboardingScreenWithLoader";
        QTest::newRow("token") << std::optional<QString>("guest-token") << "BottomNavBar";
    }

    void acceptStoresConsentAndRoutesByToken()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(QString, screen);
        QuietWorld world;
        // Consent is left unwritten, so the true checked below can only come from acceptConsent().
        storeRouting(std::nullopt, token);
        GuestAuthLoginProvider auth;
        FirstRun firstRun(auth, storesAToken);
        appNavigatorKey().replaceAll(QStringLiteral("UserConsentScreen"));
        QObject consent;
        // Nothing is awaited afterwards: the consent is stored and the screen replaced by the time
        // the call returns.
        firstRun.acceptConsent(&consent);
        QCOMPARE(Preferences::instance().getBool(QStringLiteral("user_consent_accepted")), std::optional<bool>(true));
        QCOMPARE(appNavigatorKey().screens(), QStringList{screen});
    }

    // forward() takes the current page and returns the one to show. Pages 0 and 1 lead to 1 and 2;
    // on page 2 it returns 2 again and starts the guest login instead.
    void forwardMovesOnThenLogsInAsGuestOnce()
    {
        PanelFixture world;
        GuestAuthLoginProvider auth;
        CatalogueCalls catalogue;
        catalogue.install(auth);
        FirstRun firstRun(auth, storesAToken);
        appNavigatorKey().replaceAll(QStringLiteral("OnboardingScreenWithLoader"));
        QObject onboarding;
        QCOMPARE(firstRun.forward(0, &onboarding), 1);
        QCOMPARE(firstRun.forward(1, &onboarding), 2);
        QVERIFY(!auth.isLoading());
        // A login request sent too early would have reached the panel before this round trip
        // completes, which makes the count below conclusive.
        QVERIFY(roundTrip(world.panel.baseUrl()));
        QCOMPARE(world.panel.requests().size(), 1); // the round trip's own

        QCOMPARE(firstRun.forward(2, &onboarding), 2);
        QVERIFY(auth.isLoading());
        // A second tap while the login runs starts nothing more.
        QCOMPARE(firstRun.forward(2, &onboarding), 2);
        // Skip shares the guard with the forward button: while the login is running it adds no
        // second request.
        firstRun.skip(&onboarding);
        QTRY_COMPARE(appNavigatorKey().current(), QStringLiteral("BottomNavBar"));
        // Checked after the login has led to the main frame, so two forward taps and one skip
        // together made a single guest account request.
        QCOMPARE(world.panel.requestsTo("POST", QStringLiteral("guest/user/create")).size(), 1);
    }

    void skipOnTheFirstPageLogsInAtOnce_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: the panel never answers
        QTest::addColumn<QString>("screen");
        // "normal" matches none of the branches in the test, so no fault is set and the panel
        // creates the guest.
        QTest::newRow("created") << QByteArray("normal") << "BottomNavBar";
        QTest::newRow("refused") << QByteArray("422") << "OnboardingScreenWithLoader";
        QTest::newRow("HTML page") << QByteArray("html") << "OnboardingScreenWithLoader";
        QTest::newRow("hangs") << QByteArray() << "OnboardingScreenWithLoader";
    }

    void skipOnTheFirstPageLogsInAtOnce()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, screen);
        PanelFixture world;
        GuestAuthLoginProvider auth;
        CatalogueCalls catalogue;
        catalogue.install(auth);
        if (answer == "422")
            world.panel.faults().always("POST", QStringLiteral("guest/user/create"), Fault::answer(422));
        else if (answer == "html")
            world.panel.faults().always("POST", QStringLiteral("guest/user/create"),
                                        Fault::answer(201, "<html>Maintenance</html>", "text/html"));
        else if (answer.isEmpty())
            world.panel.faults().always("POST", QStringLiteral("guest/user/create"), Fault::hang());
        FirstRun firstRun(auth, storesAToken);
        appNavigatorKey().replaceAll(QStringLiteral("OnboardingScreenWithLoader"));
        QObject onboarding;
        firstRun.skip(&onboarding);
        // Waiting for the request first gives the later isLoading() check its meaning: false can
        // then only mean that the login has ended, not that it has yet to begin. It also ensures
        // that the hanging request is under way before the clock moves.
        QTRY_COMPARE(world.panel.requestsTo("POST", QStringLiteral("guest/user/create")).size(), 1);
        if (answer.isEmpty())
            world.clock.advance(30s);
        QTRY_VERIFY(!auth.isLoading());
        // Only a created guest reaches the main frame; after the other answers the user stays on
        // onboarding.
        QCOMPARE(appNavigatorKey().current(), screen);
    }
};

QTEST_MAIN(TestFirstRun)
#include "test_first_run.moc"
