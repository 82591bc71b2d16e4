// The account tab on the real QML offscreen against the development panel:
// the identity, e-mail and status lines of a guest and of an e-mail account,
// also before their records arrive, and the eSIM card.
#include "account_ui_harness.h"
#include "core/preferences.h"
#include "core/screen_stack.h"
#include "views/navigation/screen_catalog.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using Who = AccountUiHarness::Who;

// Checks the lines of the account tab by running the whole program against a panel that each test
// sets up first. A test passes a preparation step that plants faults or accounts before the
// program starts, opens tab 2 and compares the text of items found by objectName. Values that
// depend on a panel reply are polled with the QTRY macros, and what follows from the same reply is
// then read once. The tests share one harness, which is started anew in each test and torn down
// after it.
class TestAccountUi : public QObject {
    Q_OBJECT

    AccountUiHarness ui;

    // A failed start ends here as false, because && skips openTab, which needs a working window.
    bool openAccount(Who who, const std::function<void(PanelFixture &)> &prepare = {})
    {
        return ui.start(who, false, prepare) && ui.openTab(2, QStringLiteral("accountScreen"));
    }

private slots:
    // Qt Test calls this after each test function and each data row, also when a check failed and
    // returned early, so no program or panel leaks into the next one.
    void cleanup() { ui.stop(); }

    void guestRecordFillsTheLines()
    {
        // The panel reports guest 42, "Sam", with an address.
        QVERIFY(openAccount(Who::Guest, [](PanelFixture &world) {
            // The fault is in place before the program starts, so even its first fetch of the
            // guest record gets this answer.
            world.panel.faults().always(
                "GET", QStringLiteral("guest/user/*"),
                devpanel::Fault::answer(200, R"({"user": {"id": 42, "name": "Sam", "email": "sam@example.org",
                                          "app_account_token": "t", "is_guest": true, "is_temporary": true}})"));
        }));
        // The record arrives asynchronously, hence the retry. Id 42 and name "Sam" give "ID:
        // #42_Sam ", and the trailing space is part of the text.
        QTRY_COMPARE(ui.textOf(QStringLiteral("identityLine")), QStringLiteral("ID: #42_Sam "));
        QCOMPARE(ui.textOf(QStringLiteral("emailLine")), QStringLiteral("sam@example.org"));
        QCOMPARE(ui.textOf(QStringLiteral("statusText")), QStringLiteral("Guest User"));
        QVERIFY(ui.item(QStringLiteral("statusLine")));
        QCOMPARE(ui.textOf(QStringLiteral("accountHeading")), QStringLiteral("My Account"));
        ui.shootBothThemes(QStringLiteral("account-guest"));
    }

    void guestBeforeItsRecordArrives()
    {
        // A guest login that worked, whose record fetch then failed.
        QVERIFY(ui.start(Who::Guest, false, [](PanelFixture &world) {
            // Without this entry the program opens on the onboarding screen instead of the main
            // frame, and the login below starts from there.
            world.preferences->remove(QStringLiteral("app_account_token"));
            world.panel.faults().always("GET", QStringLiteral("guest/user/*"), devpanel::Fault::answer(500));
        }));
        QVERIFY(ui.waitFor(QStringLiteral("onboardingScreen")));
        // Runs the event loop until the login coroutine has ended, so the next two checks see its
        // result: signed in as a guest, yet with no record held.
        QCoro::waitFor(ui.frame->authProvider->guestlogin(ui.item(QStringLiteral("onboardingScreen"))));
        QVERIFY(ui.frame->authProvider->isGuest());
        QVERIFY(!ui.frame->authProvider->guestUser());
        QVERIFY(ui.openTab(2, QStringLiteral("accountScreen")));
        // Same pattern as with a record, with "Guest id" in place of the id and "Guest User" in
        // place of the name.
        QCOMPARE(ui.textOf(QStringLiteral("identityLine")), QStringLiteral("ID: #Guest id_Guest User "));
        QCOMPARE(ui.textOf(QStringLiteral("emailLine")), QStringLiteral("No email"));
        QVERIFY(ui.item(QStringLiteral("statusLine")));
    }

    void emailAccountShowsItsRecord_data()
    {
        // Column names and types must match the QFETCH calls of the test function, which runs once
        // per row.
        QTest::addColumn<bool>("recordArrives");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("email");
        QTest::newRow("record loaded") << true << "Name: ALEX SMITH" << "alex@example.org";
        QTest::newRow("before the record") << false << "Name: " << "No email";
    }

    void emailAccountShowsItsRecord()
    {
        QFETCH(bool, recordArrives);
        QFETCH(QString, identity);
        QFETCH(QString, email);
        QVERIFY(ui.start(Who::SignedIn, false, [&](PanelFixture &world) {
            // The name is stored in lower case while the expected line is in upper case, so the
            // conversion for display is covered too.
            world.panel.state().createAccount(QStringLiteral("alex smith"), QStringLiteral("alex@example.org"),
                                              QStringLiteral("alex-password"));
            // start() has already created the world and signed in the demo account; this
            // overwrites those store entries before the program reads them.
            ui.signInAs(QStringLiteral("alex@example.org"));
            if (!recordArrives)
                world.panel.faults().always("GET", QStringLiteral("user"), devpanel::Fault::hang());
        }));
        QVERIFY(ui.openTab(2, QStringLiteral("accountScreen")));
        // With the hanging fault no record can come, so the test waits until the panel has seen
        // the request. The lines are then checked while the reply is outstanding.
        if (recordArrives)
            QTRY_VERIFY(!ui.frame->authProvider->users().empty());
        else
            QTRY_COMPARE(ui.world->panel.requestsTo("GET", QStringLiteral("user")).size(), 1);
        QTRY_COMPARE(ui.textOf(QStringLiteral("identityLine")), identity);
        QCOMPARE(ui.textOf(QStringLiteral("emailLine")), email);
        // item() finds visible items only, so this holds when the status line is hidden as well as
        // when it is absent.
        QVERIFY(!ui.item(QStringLiteral("statusLine")));
        if (recordArrives) {
            ui.shootBothThemes(QStringLiteral("account-email"));
        } else {
            // The record shows at the next rebuild once it arrives.
            ui.world->panel.faults().clear();
            // The earlier request still hangs, so the record is asked for again, now with the
            // fault cleared, and awaited.
            QCoro::waitFor(ui.frame->authProvider->getUser());
            // Serves only to cause that rebuild; the theme itself is not checked.
            ui.frame->vpnProvider->toggleDarkMode();
            QTRY_COMPARE(ui.textOf(QStringLiteral("identityLine")), QStringLiteral("Name: ALEX SMITH"));
        }
    }

    // "No email" stands for a record that is not loaded; a loaded record
    // without an address shows what it holds, for either kind of account.
    void loadedRecordWithoutAnAddressShowsIt_data()
    {
        QTest::addColumn<bool>("guest");
        QTest::newRow("e-mail account") << false;
        QTest::newRow("guest") << true;
    }

    void loadedRecordWithoutAnAddressShowsIt()
    {
        QFETCH(bool, guest);
        QVERIFY(ui.start(guest ? Who::Guest : Who::SignedIn, false, [&](PanelFixture &world) {
            if (guest) {
                world.panel.faults().always(
                    "GET", QStringLiteral("guest/user/*"),
                    devpanel::Fault::answer(200, R"({"user": {"id": 7, "name": "Sam", "email": "",
                                              "app_account_token": "t", "is_guest": true, "is_temporary": true}})"));
                // The guest sign-in made by start() stays as it is; the rest of the step is for
                // the e-mail account.
                return;
            }
            world.panel.state().createAccount(QStringLiteral("alex smith"), QStringLiteral("alex@example.org"),
                                              QStringLiteral("alex-password"));
            ui.signInAs(QStringLiteral("alex@example.org"));
            world.panel.faults().always(
                "GET", QStringLiteral("user"),
                devpanel::Fault::answer(200, R"({"status": true, "user": {"id": 9, "name": "alex smith",
                                          "slug": "alex", "email": "", "created_at": "2026-01-01T10:00:00.000000Z"}})"));
        }));
        QVERIFY(ui.openTab(2, QStringLiteral("accountScreen")));
        // A guest's record is held in guestUser(), an e-mail account's in users(). Waiting for it
        // first keeps the checks below from reading the placeholders shown before it loads.
        if (guest)
            QTRY_VERIFY(ui.frame->authProvider->guestUser().has_value());
        else
            QTRY_VERIFY(!ui.frame->authProvider->users().empty());
        QTRY_COMPARE(ui.textOf(QStringLiteral("identityLine")),
                     guest ? QStringLiteral("ID: #7_Sam ") : QStringLiteral("Name: ALEX SMITH"));
        QCOMPARE(ui.textOf(QStringLiteral("emailLine")), QString());
    }

    void esimCardOpensTheStore()
    {
        QVERIFY(openAccount(Who::Guest));
        // From the keyboard: Tab reaches the card, Enter opens it.
        QQuickItem *card = ui.item(QStringLiteral("esimCard"));
        QVERIFY(card);
        QCOMPARE(accessibleName(card), QStringLiteral("eSIM Data Plans"));
        // The focus reason matters: visualFocus becomes true only for focus gained by keyboard, so
        // another reason would fail the next check.
        card->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(card->property("visualFocus").toBool());
        ui.press(Qt::Key_Return);
        // The expected result depends on whether the catalogue has a page for the store: without
        // one, Enter leaves the main frame on top and shows a message.
        if (screenCatalog().url(QStringLiteral("EsimCountriesScreen")).isEmpty()) {
            QCOMPARE(appNavigatorKey().current(), QStringLiteral("BottomNavBar"));
            QVERIFY(customSnackbar().shown());
            QCOMPARE(customSnackbar().text(), QStringLiteral("The eSIM store is coming soon."));
        } else {
            QCOMPARE(appNavigatorKey().current(), QStringLiteral("EsimCountriesScreen"));
        }
    }
};

// Supplies main() with the application object and runs the private slots; the moc include below is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestAccountUi)
#include "test_account_ui.moc"
