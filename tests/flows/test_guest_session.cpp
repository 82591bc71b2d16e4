// The guest account flows of GuestAuthLoginProvider against the development panel.
#include "account_flow_support.h"

#include "accounts/account_panel.h"

#include "core/debug_log.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "support/nested_json.h"
#include "support/panel_fixture.h"
#include "support/queued_events.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

using namespace duvuzero;
using namespace duvuzero::testing;
using devpanel::Fault;

namespace {

// The 64 characters a generated password may hold: 26 lower case, 26 upper case, 10 digits and two
// signs. The checks below use it both to reject foreign characters and to know how many different
// ones to expect.
const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@");

// Matches a whole generated address: "guest", a number from 0 to 99999 without leading zeros, and
// the configured domain. So guest0 and guest4242 pass while guest007 and guest100000 fail. The
// domain is escaped because its dots would otherwise match any character.
QRegularExpression guestAddressPattern()
{
    return QRegularExpression(QStringLiteral("^guest(0|[1-9][0-9]{0,4})@%1$")
                                  .arg(QRegularExpression::escape(Settings::instance().guestEmailDomain)));
}

} // namespace

// Each private slot is run by Qt Test as a case of its own, and a slot ending in _data supplies
// the rows for its namesake. Cases that talk to the panel declare the PanelFixture first, so it is
// destroyed last, after the provider and the ScreenWatch that depend on it. Flows run through
// RUN_FLOW when the case only needs the outcome, and through a FlowRun when it has to act while
// the flow is still waiting.
class TestGuestSession : public QObject {
    Q_OBJECT

private slots:
    // With no stored account both refreshes have nothing to ask for, so they must end without a
    // single request and leave the provider empty.
    void firstStartSendsNothing()
    {
        PanelFixture world;
        LogCapture log;
        GuestAuthLoginProvider provider;
        RUN_FLOW(provider.getGuestUser());
        RUN_FLOW(provider.getUser());
        QVERIFY(world.panel.requests().isEmpty());
        // Shows that getUser really ran, so the empty request list is not just a flow that never
        // started.
        QVERIFY(log.contains(QStringLiteral("user function called")));
        QVERIFY(!provider.isGuest());
        QVERIFY(!provider.guestUser());
        QVERIFY(provider.users().empty());
    }

    void generatedAddressesAndPasswords()
    {
        PanelFixture world;
        GuestAuthLoginProvider provider;
        const QRegularExpression address = guestAddressPattern();
        QSet<QString> passwords;
        QSet<QChar> seen;
        // 200 rounds of 12 characters give the 2400 draws counted below. With an even choice, the
        // chance that some character is missed is about 64 * (63/64)^2400, far below one in a
        // billion, so the check does not fail by bad luck.
        for (int round = 0; round < 200; ++round) {
            const QString email = provider.generateRandomEmail();
            QVERIFY2(address.match(email).hasMatch(), qPrintable(email));
            const QString password = provider.generateRandomPassword();
            QCOMPARE(password.size(), 12);
            for (QChar c : password) {
                QVERIFY2(alphabet.contains(c), qPrintable(password));
                seen.insert(c);
            }
            // A set drops duplicates, so its size equals the number of rounds only if every
            // password was different.
            passwords.insert(password);
        }
        QCOMPARE(passwords.size(), 200);
        // 2400 draws from 64 characters reach every one of them.
        QCOMPARE(seen.size(), 64);
    }

    void deviceIdIsMadeOnceAndKept()
    {
        PanelFixture world;
        GuestAuthLoginProvider provider;
        const QString first = provider.getDeviceId();
        // The form of a random (version 4) UUID in lower case without braces: the third group
        // starts with 4 and the fourth with 8, 9, a or b.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(first)
                    .hasMatch());
        // The id is already stored when the first call returns. A second provider then has to find
        // it there, since it shares no members with the first.
        QCOMPARE(stored(QStringLiteral("device_id")), first);
        QCOMPARE(GuestAuthLoginProvider().getDeviceId(), first);
    }

    // The whole successful path: create the account, store its data, refresh the catalogue,
    // replace the screens and fetch the guest record.
    void guestLoginCreatesTheAccountAndOpensTheMainFrame()
    {
        PanelFixture world;
        ScreenWatch screen;
        LogCapture log;
        GuestAuthLoginProvider provider;
        CatalogueCalls catalogue;
        catalogue.install(provider);
        // Takes the loading flag at every change signal, so the order of the transitions can be
        // checked after the flow has ended.
        QList<bool> loadingAtNotify;
        connect(&provider, &GuestAuthLoginProvider::changed, this,
                [&] { loadingAtNotify.append(provider.isLoading()); });
        QObject view;

        RUN_FLOW(provider.guestlogin(&view));

        const QString email = stored(QStringLiteral("email"));
        QVERIFY2(guestAddressPattern().match(email).hasMatch(), qPrintable(email));
        QCOMPARE(stored(QStringLiteral("name")), email);
        const QString password = stored(QStringLiteral("password"));
        QCOMPARE(password.size(), 12);
        for (QChar c : password)
            QVERIFY(alphabet.contains(c));
        const devpanel::GuestAccount *guest = world.panel.state().guestByEmail(email);
        QVERIFY(guest);
        QCOMPARE(stored(QStringLiteral("app_account_token")), guest->appAccountToken);
        QCOMPARE(Preferences::instance().getBool(QStringLiteral("isGuest")), std::optional<bool>(true));

        QVERIFY(provider.isGuest());
        QVERIFY(!provider.isLoading());
        // value(0) yields false on an empty list, so a flow that never notified fails here, and
        // last() below is not reached without an element.
        QCOMPARE(loadingAtNotify.value(0), true);
        QCOMPARE(loadingAtNotify.last(), false);
        // Exactly one refresh, forced, and made while the busy indicator was still on: loading may
        // only clear after the catalogue call.
        QCOMPARE(catalogue.forceRefresh, QList<bool>{true});
        QCOMPARE(catalogue.loadingDuringCall, QList<bool>{true});
        // ScreenWatch put OnboardingScreen on the stack; a single entry now means it was replaced
        // rather than covered, so there is no way back to it.
        QCOMPARE(screen.screens(), QStringList{QStringLiteral("BottomNavBar")});
        QCOMPARE(screen.barsShown(), 0);

        // The creation carries the address and the app key, never the password.
        const auto created = world.panel.requestsTo("POST", QStringLiteral("guest/user/create"));
        // The size check also guards the created[0] accesses that follow, because QCOMPARE leaves
        // the case when it fails.
        QCOMPARE(created.size(), 1);
        QCOMPARE(created[0].header("Accept"), QByteArray("application/json"));
        QCOMPARE(created[0].header("x-app-key"), Settings::instance().appKey.toUtf8());
        QVERIFY(!created[0].hasHeader("Authorization"));
        // The whole decoded body is compared, so any extra field would fail. Decoding first makes
        // it irrelevant whether the @ was sent as it is or as %40.
        QCOMPARE(QUrlQuery(QString::fromUtf8(created[0].body)).toString(QUrl::FullyDecoded),
                 QStringLiteral("email=") + email);

        // The guest record is fetched right after.
        QVERIFY(provider.guestUser());
        // The id is compared with the panel's own record, which ties the fetched guest to the
        // account created a moment ago.
        QCOMPARE(provider.guestUser()->id, std::optional<qint64>(guest->id));
        QCOMPARE(provider.guestUser()->email, std::optional<QString>(email));
        const auto fetched = world.panel.requestsTo("GET", QStringLiteral("guest/user/*"));
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(fetched[0].header("x-app-key"), Settings::instance().appKey.toUtf8());
        QCOMPARE(fetched[0].header("Content-Type"), QByteArray("application/json"));

        const QStringList expected{QStringLiteral("Guest login started"), QStringLiteral("Guest login response is 201"),
                                   QStringLiteral("Get guest user status 200"),
                                   QStringLiteral("Guest user fetched successfully")};
        for (const QString &line : expected)
            QVERIFY2(log.contains(line), qPrintable(line));
        // Neither secret may reach the log, not even as part of a longer line.
        QVERIFY(!log.mentions(password));
        QVERIFY(!log.mentions(guest->appAccountToken));
    }

    // Only 201 counts as created. The body here is a complete account with a token, so the status
    // alone decides the failure.
    void guestCreationAnsweredWith200IsAFailure()
    {
        PanelFixture world;
        ScreenWatch screen;
        LogCapture log;
        GuestAuthLoginProvider provider;
        CatalogueCalls catalogue;
        catalogue.install(provider);
        world.panel.faults().always(
            "POST", QStringLiteral("guest/user/create"),
            Fault::answer(200, R"({"status": true, "user": {"id": 3, "email": "guest1@guest.duvuzero.net",)"
                               R"( "app_account_token": "abc", "is_guest": true}})"));
        QObject view;

        RUN_FLOW(provider.guestlogin(&view));

        QVERIFY(log.contains(QStringLiteral("Guest login response is 200")));
        QVERIFY(log.contains(QStringLiteral("Guest login failed")));
        QVERIFY(!provider.isLoading());
        QVERIFY(!provider.isGuest());
        // Not even the address is stored, so the status is checked before anything is written.
        // Compare the 201 answers without a token below, where address and password do remain.
        QVERIFY(!Preferences::instance().contains(QStringLiteral("email")));
        QVERIFY(!Preferences::instance().contains(QStringLiteral("app_account_token")));
        QVERIFY(catalogue.forceRefresh.isEmpty());
        QCOMPARE(screen.screens(), QStringList{QStringLiteral("OnboardingScreen")});
        QCOMPARE(screen.barsShown(), 0);
    }

    // A panel that accepts the connection and never answers: the busy
    // indicator clears after the one-shot limit and the failure path runs.
    void guestCreationThatNeverAnswersEndsAfterThirtySeconds()
    {
        PanelFixture world;
        ScreenWatch screen;
        LogCapture log;
        GuestAuthLoginProvider provider;
        CatalogueCalls catalogue;
        catalogue.install(provider);
        world.panel.faults().always("POST", QStringLiteral("guest/user/create"), Fault::hang());
        QObject view;

        // A FlowRun instead of RUN_FLOW, because the flow can't end until this case moves the
        // fixture's clock forward itself.
        FlowRun run(provider.guestlogin(&view));
        // Waits in real time until the request has reached the panel, so the flow is known to be
        // waiting for an answer before the clock moves.
        QTRY_COMPARE(world.panel.requestsTo("POST", QStringLiteral("guest/user/create")).size(), 1);
        QVERIFY(provider.isLoading());
        // One millisecond short of the limit: 29999 + 1 = 30000. Queued events are run before
        // checking, so an end that came too early would show up.
        world.clock.advance(std::chrono::milliseconds(29999));
        runQueuedEvents();
        QVERIFY(!run.finished());
        QVERIFY(provider.isLoading());
        world.clock.advance(std::chrono::milliseconds(1));
        QTRY_VERIFY(run.finished());

        QVERIFY(!provider.isLoading());
        QVERIFY(!provider.isGuest());
        QVERIFY(log.mentions(QStringLiteral("Guest login error: The request timed out after 30 s")));
        QVERIFY(!Preferences::instance().contains(QStringLiteral("app_account_token")));
        QVERIFY(catalogue.forceRefresh.isEmpty());
        QCOMPARE(screen.screens(), QStringList{QStringLiteral("OnboardingScreen")});
    }

    // The account object goes (the program quits) while a refresh waits for
    // its answer: the answer is dropped and nothing is stored.
    void refreshAnsweredAfterTheAccountWentIsDropped()
    {
        PanelFixture world;
        // Stores a token, without which the refresh would send no request and there would be
        // nothing to interrupt.
        world.signInAsGuest();
        world.panel.faults().always("GET", QStringLiteral("guest/user/*"), Fault::delayed(300));
        auto provider = std::make_unique<GuestAuthLoginProvider>();
        FlowRun run(provider->getGuestUser());
        // The provider may go only once the request is under way; the delayed answer leaves the
        // time for that.
        QTRY_COMPARE(world.panel.requestsTo("GET", QStringLiteral("guest/user/*")).size(), 1);
        provider.reset();
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 10000);
        // finished() alone would also be true for a normal end. ownerGone() shows that the flow
        // stopped through the OwnerGone exception.
        QVERIFY(run.ownerGone());
        QCOMPARE(stored(QStringLiteral("email")), QStringLiteral("<absent>"));
    }

    // Each body arrives with status 201 but has no usable token: the user is missing, has the
    // wrong type, lacks the token, or carries it as a number.
    void guestCreationWithoutTokenKeepsWhatWasStored_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no user") << QByteArray(R"({"status": true})");
        QTest::newRow("user is a list") << QByteArray(R"({"status": true, "user": []})");
        QTest::newRow("no token") << QByteArray(R"({"status": true, "user": {"id": 3}})");
        QTest::newRow("token is a number") << QByteArray(R"({"status": true, "user": {"app_account_token": 5}})");
    }

    void guestCreationWithoutTokenKeepsWhatWasStored()
    {
        QFETCH(QByteArray, body);
        PanelFixture world;
        ScreenWatch screen;
        LogCapture log;
        GuestAuthLoginProvider provider;
        CatalogueCalls catalogue;
        catalogue.install(provider);
        world.panel.faults().always("POST", QStringLiteral("guest/user/create"), Fault::answer(201, body));
        QObject view;

        RUN_FLOW(provider.guestlogin(&view));

        QVERIFY(log.mentions(QStringLiteral("Guest login error: ")));
        QVERIFY(!provider.isLoading());
        QVERIFY(!provider.isGuest());
        // Address and password are stored before the token is read, so they stay although the flow
        // fails. The token, the catalogue refresh and the screen change come later and must not
        // happen.
        QVERIFY(guestAddressPattern().match(stored(QStringLiteral("email"))).hasMatch());
        QCOMPARE(stored(QStringLiteral("password")).size(), 12);
        QVERIFY(!Preferences::instance().contains(QStringLiteral("app_account_token")));
        QVERIFY(catalogue.forceRefresh.isEmpty());
        QCOMPARE(screen.screens(), QStringList{QStringLiteral("OnboardingScreen")});
        QCOMPARE(screen.barsShown(), 0);
    }

    // The token becomes part of the URL path, so characters with a meaning there must be encoded.
    // Left raw, the slashes and dots would lead to another path, the ? would start a query and the
    // # would cut off the rest.
    void guestTokenTravelsAsOneEncodedSegment()
    {
        PanelFixture world;
        LogCapture log;
        GuestAuthLoginProvider provider;
        const QString token = QStringLiteral("a/../b?c d#e");
        Preferences::instance().setString(QStringLiteral("app_account_token"), token);

        RUN_FLOW(provider.getGuestUser());

        const auto sent = world.panel.requests();
        QCOMPARE(sent.size(), 1);
        // Slash becomes %2F, ? becomes %3F, space becomes %20 and # becomes %23, while the dots
        // stay as they are. The empty query below confirms that the ? did not split the address.
        QCOMPARE(sent[0].encodedPath, QStringLiteral("/api/guest/user/a%2F..%2Fb%3Fc%20d%23e"));
        QVERIFY(sent[0].query.isEmpty());
        // The panel has no guest with this token, so the request ends in the ordinary failure
        // path.
        QVERIFY(log.contains(QStringLiteral("Get guest user status 404")));
        QVERIFY(log.contains(QStringLiteral("Fetching guest user failed")));
        QVERIFY(!provider.isGuest());
    }

    // The last column is the address expected in the store afterwards. The address is written
    // before is_guest is read, so the first row keeps it; the other rows fail at the address or
    // earlier and leave it absent.
    void guestRefreshFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("email");
        QTest::newRow("is_guest given as text")
            << QByteArray(R"({"user": {"id": 7, "email": "guest2@guest.duvuzero.net", "is_guest": "yes"}})")
            << QByteArray("application/json") << QStringLiteral("guest2@guest.duvuzero.net");
        QTest::newRow("email is a number") << QByteArray(R"({"user": {"id": 7, "email": 7}})")
                                           << QByteArray("application/json") << QStringLiteral("<absent>");
        QTest::newRow("html page") << QByteArray("<!DOCTYPE html><html><body>Bad gateway</body></html>")
                                   << QByteArray("text/html") << QStringLiteral("<absent>");
        // Checks that extreme nesting ends as a reported error like any other bad body instead of
        // exhausting the stack.
        QTest::newRow("nested 30,000 deep") << nestedArrays(30000) << QByteArray("application/json")
                                            << QStringLiteral("<absent>");
    }

    void guestRefreshFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, email);
        PanelFixture world;
        LogCapture log;
        const QString token = world.signInAsGuest();
        GuestAuthLoginProvider provider;
        world.panel.faults().always("GET", QStringLiteral("guest/user/*"), Fault::answer(200, body, contentType));
        int notified = 0;
        connect(&provider, &GuestAuthLoginProvider::changed, this, [&] { ++notified; });

        RUN_FLOW(provider.getGuestUser());

        QVERIFY(log.contains(QStringLiteral("Get guest user status 200")));
        QVERIFY(log.mentions(QStringLiteral("Get guest user error: ")));
        QVERIFY(!log.mentions(token));
        // Whatever came before the failing step stays; nothing after it happens.
        QCOMPARE(stored(QStringLiteral("email")), email);
        QVERIFY(!provider.guestUser());
        QCOMPARE(notified, 0);
    }

    // Needs no panel, as it only touches the properties and sends nothing.
    void inputsAreSharedPropertiesThatNotify()
    {
        GuestAuthLoginProvider provider;
        int notified = 0;
        connect(&provider, &GuestAuthLoginProvider::changed, this, [&] { ++notified; });
        QVERIFY(provider.setProperty("emailField", QStringLiteral("sam@example.test")));
        // Setting the same value again succeeds but does not notify, hence three signals for four
        // calls: 1 + 0 + 1 + 1.
        QVERIFY(provider.setProperty("emailField", QStringLiteral("sam@example.test")));
        QVERIFY(provider.setProperty("passwordField", QStringLiteral("pw")));
        QVERIFY(provider.setProperty("nameField", QStringLiteral("Sam")));
        QCOMPARE(notified, 3);
        QCOMPARE(provider.property("emailField").toString(), QStringLiteral("sam@example.test"));
        QCOMPARE(provider.property("isLoading").toBool(), false);

        provider.dispose();
        QVERIFY(provider.emailField().isEmpty() && provider.passwordField().isEmpty() && provider.nameField().isEmpty());
        // After dispose() a setter no longer notifies. The count still being 3 also shows that
        // clearing the fields sent no signal.
        provider.setEmailField(QStringLiteral("late@example.test"));
        QCOMPARE(notified, 3);
    }

    // The token appears twice in the line, percent-encoded in the URL and raw in the text, and
    // both forms must go although the list names only the raw one. The text around them stays
    // readable.
    void errorTextsLoseEverySecret()
    {
        const QString line = QStringLiteral("Error transferring http://h/api/guest/user/a%2Fb%3Fc - token a/b?c, pw S3cr3t!@");
        QCOMPARE(accountPanel::redacted(line, {QStringLiteral("a/b?c"), QStringLiteral("S3cr3t!@"), QString()}),
                 QStringLiteral("Error transferring http://h/api/guest/user/<redacted> - token <redacted>, pw <redacted>"));
    }

    // The successful counterpart of the failures above: a token stored earlier is enough to
    // restore the guest, with one request and one notification.
    void guestRefreshAfterAnotherStart()
    {
        PanelFixture world;
        const QString token = world.signInAsGuest();
        GuestAuthLoginProvider provider;
        int notified = 0;
        connect(&provider, &GuestAuthLoginProvider::changed, this, [&] { ++notified; });

        RUN_FLOW(provider.getGuestUser());

        QVERIFY(provider.isGuest());
        QCOMPARE(notified, 1);
        QCOMPARE(provider.guestUser()->email, std::optional<QString>(QStringLiteral("guest4242@guest.duvuzero.net")));
        QCOMPARE(provider.guestUser()->name, std::optional<QString>(QStringLiteral("Guest")));
        QCOMPARE(stored(QStringLiteral("email")), QStringLiteral("guest4242@guest.duvuzero.net"));
        const auto sent = world.panel.requestsTo("GET", QStringLiteral("guest/user/*"));
        QCOMPARE(sent.size(), 1);
        // The stored token is the last path segment, so this proves that the refresh asked for the
        // signed-in guest.
        QCOMPARE(sent[0].apiPath(), QStringLiteral("guest/user/") + token);
    }
};

// Creates a QCoreApplication only, so the cases run without a display. The include below brings in
// the moc output, which a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestGuestSession)
#include "test_guest_session.moc"
