// The settings tab on the real QML offscreen against the development panel:
// the rows a guest and a signed-in user see, the three switches, the links,
// the sign-out dialog and the delete-account sheet with the panel's answers.
#include "account_ui_harness.h"
#include "core/debug_log.h"
#include "core/preferences.h"
#include "core/screen_stack.h"
#include "core/settings.h"
#include "platform/url_opener.h"
#include "views/navigation/screen_catalog.h"
#include "support/queued_events.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using Who = AccountUiHarness::Who;

namespace {

// Every row name either account kind can show. rowsFollowTheAccountKind walks this list and
// expects each name to be absent or present, so a row left out of it goes unchecked.
const QStringList allRows = {
    QStringLiteral("rowAutoConnect"), QStringLiteral("rowDnsProtection"), QStringLiteral("rowProtocol"),
    QStringLiteral("rowDarkMode"),    QStringLiteral("rowEsim"),          QStringLiteral("rowFeedback"),
    QStringLiteral("rowAbout"),       QStringLiteral("rowPrivacy"),       QStringLiteral("rowDeleteAccount"),
    QStringLiteral("rowSignIn"),      QStringLiteral("signOutButton")};

// Every bar shown while it lives, by title and colour: a bar goes with the
// screen that showed it, which a sign-out replaces at once.
class ShownBars {
public:
    ShownBars()
    {
        // Changed can fire again for a bar that is already up, so the serial decides what is new:
        // a bar is recorded once, when its serial differs from the last one kept. Title and colour
        // are copied at that moment because the bar may be gone by the time a test looks.
        m_watch = QObject::connect(&customSnackbar(), &MessageBar::changed, [this] {
            if (customSnackbar().shown() && customSnackbar().serial() != m_serial) {
                m_serial = customSnackbar().serial();
                bars.append({customSnackbar().title(), customSnackbar().color()});
            }
        });
    }
    // The lambda holds this object's address, so the connection has to end with it; a later bar
    // would otherwise write into a dead list.
    ~ShownBars() { QObject::disconnect(m_watch); }

    QList<QPair<QString, QString>> bars;

private:
    QMetaObject::Connection m_watch;
    // Starts at the current serial, before the constructor connects, so a bar already on screen is
    // not taken for a new one.
    int m_serial = customSnackbar().serial();
};

// Every message Qt would print (warnings from QML included) while it lives.
class MessageCatcher {
public:
    // Qt takes a plain function as handler, so record is static and finds its object through
    // current(). One catcher can live at a time: the destructor clears the pointer and does not
    // bring back an outer catcher.
    MessageCatcher() { m_previous = qInstallMessageHandler(&MessageCatcher::record); current() = this; }
    ~MessageCatcher()
    {
        // Cleared before the old handler returns, so a message arriving in between is dropped by
        // record and not added to an object being destroyed.
        current() = nullptr;
        qInstallMessageHandler(m_previous);
    }

    QStringList messages;

private:
    static MessageCatcher *&current()
    {
        static MessageCatcher *catcher = nullptr;
        return catcher;
    }
    // Messages are kept and not passed on to the previous handler, so nothing is printed while a
    // catcher lives.
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (current())
            current()->messages.append(message);
    }

    QtMessageHandler m_previous = nullptr;
};

} // namespace

// Qt Test runs each private slot as a test, once for each row where a matching _data slot exists.
// All tests share one harness: each starts it through openSettings, and cleanup stops it, so no
// test relies on what an earlier one left open.
class TestSettingsUi : public QObject {
    Q_OBJECT

    AccountUiHarness ui;

    // The tab is opened only if the start succeeded, and the result tells the caller whether both
    // worked. A test passes prepare to set up the panel's answers, as deleteAccount does with its
    // faults.
    bool openSettings(Who who, bool dark = false, const std::function<void(PanelFixture &)> &prepare = {})
    {
        return ui.start(who, dark, prepare) && ui.openTab(3, QStringLiteral("settingsScreen"));
    }

    // Scrolls the settings until `name` is inside the window.
    void reveal(const QString &name)
    {
        QQuickItem *target = ui.item(name);
        // A failed check here leaves only this helper, as Qt Test macros simply return; the
        // calling test goes on to its next line.
        QVERIFY2(target, qPrintable(name));
        QQuickItem *scroller = ui.item(QStringLiteral("settingsContent"));
        // The largest scroll offset: content 900 high in a view 600 high gives 300. Content
        // shorter than the view gives a negative number, which the max below turns into 0.
        const qreal bottom = scroller->property("contentHeight").toReal() - scroller->height();
        // A target ending above the lowest 65 pixels of the window stays where it is. For a lower
        // one the view goes right to its end, not just as far as the target, so rows near the top
        // may leave the window.
        if (sceneRect(target).bottom() > ui.window()->height() - 65)
            scroller->setProperty("contentY", std::max<qreal>(0, bottom));
        QTRY_VERIFY(sceneRect(target).bottom() <= ui.window()->height() - 65);
    }

    void openDeleteSheet()
    {
        reveal(QStringLiteral("rowDeleteAccount"));
        ui.tapItem(QStringLiteral("rowDeleteAccount"));
        // Either sign will do: the sheet's item in the scene or the view's own flag. The confirm
        // button is waited for separately, since the taps that follow need it.
        QTRY_VERIFY(ui.item(QStringLiteral("deleteAccountSheet")) || ui.frame->settingsView->deleteSheetOpen());
        QTRY_VERIFY(ui.item(QStringLiteral("deleteConfirm")));
        // A tap aims at the centre an item has at that moment, so callers get the sheet only once
        // it is open.
        QVERIFY(waitForPopupOpen(ui.window(), QStringLiteral("deleteAccountSheet")));
    }

    // The confirm button stands for the whole sheet; it must be found for the sheet to count as
    // shown.
    bool sheetShown() { return ui.item(QStringLiteral("deleteConfirm")) != nullptr; }

private slots:
    // Qt Test calls this after each test and each data row, failed ones included, so the next
    // start meets a stopped harness.
    void cleanup() { ui.stop(); }

    void rowsFollowTheAccountKind_data()
    {
        QTest::addColumn<bool>("guest");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("guest") << true << QStringList{QStringLiteral("rowDeleteAccount"), QStringLiteral("signOutButton")};
        QTest::newRow("signed in") << false << QStringList{QStringLiteral("rowSignIn")};
    }

    void rowsFollowTheAccountKind()
    {
        QFETCH(bool, guest);
        QFETCH(QStringList, hidden);
        QVERIFY(openSettings(guest ? Who::Guest : Who::SignedIn));
        // Waits for the account kind to settle first, because the rows below are looked up once,
        // without retries.
        QTRY_COMPARE(ui.frame->authProvider->isGuest(), guest);
        // Checks both directions: a hidden row must be missing and every other row must be found.
        // For a guest, signOutButton has to be null while rowSignIn must not be.
        for (const QString &row : allRows)
            QVERIFY2((ui.item(row) == nullptr) == hidden.contains(row), qPrintable(row));
        QCOMPARE(ui.textOf(QStringLiteral("settingsHeading")), QStringLiteral("Settings"));
        // The protocol row names the controller's protocol by its title.
        QQuickItem *protocol = ui.item(QStringLiteral("rowProtocol"));
        QCOMPARE(protocol->property("subtitle").toString(), QStringLiteral("Stealth"));
        QCOMPARE(ui.item(QStringLiteral("rowAbout"))->property("subtitle").toString(), QStringLiteral("Version 1.1.2"));

        const QString base = guest ? QStringLiteral("settings-guest") : QStringLiteral("settings-signed-in");
        ui.shootBothThemes(base + QStringLiteral("-top"));
        // Each kind scrolls to a control it really has, since reveal fails on a missing item.
        reveal(guest ? QStringLiteral("rowSignIn") : QStringLiteral("signOutButton"));
        ui.shootBothThemes(base + QStringLiteral("-bottom"));
    }

    void switchesFlipAndPersist()
    {
        QVERIFY(openSettings(Who::Guest));
        LogCapture log;
        Preferences &store = Preferences::instance();
        QQuickItem *autoRow = ui.item(QStringLiteral("rowAutoConnect"));
        // Searched inside its own row, because the DNS row has a switch with the same object name.
        QQuickItem *autoSwitch = findVisible(autoRow, QStringLiteral("rowSwitch"));
        QVERIFY(autoSwitch);
        QVERIFY(!autoSwitch->property("checked").toBool());

        // The row and its switch both flip the value; the switch shows what is stored.
        {
            MessageCatcher printed;
            ui.tapItem(QStringLiteral("rowAutoConnect"));
            // The value is read straight after the tap, so it must be stored by then. Comparing
            // with a filled optional also fails when nothing was stored at all.
            QCOMPARE(store.getBool(QStringLiteral("autoConnect")), std::optional<bool>(true));
            QTRY_VERIFY(autoSwitch->property("checked").toBool());
            // The switch lies inside the row, and the click must count once. If both handled it,
            // the value would go from true to false and back to true, and the next line would
            // fail.
            tap(ui.window(), autoSwitch);
            QCOMPARE(store.getBool(QStringLiteral("autoConnect")), std::optional<bool>(false));
            QTRY_VERIFY(!autoSwitch->property("checked").toBool());
            // Each flip is one named line of the diagnostic log; nothing bare,
            // and nothing else reaches the terminal.
            QCOMPARE(log.count(QStringLiteral("Auto Connect toggled: true")), 1);
            QCOMPARE(log.count(QStringLiteral("Auto Connect toggled: false")), 1);
            // This can hold beside the counts above only if contains matches a whole line, since
            // "Auto Connect toggled: true" itself ends in "true".
            QVERIFY(!log.contains(QStringLiteral("true")));
            QVERIFY(!log.contains(QStringLiteral("false")));
            QVERIFY2(printed.messages.isEmpty(), qPrintable(printed.messages.join(QLatin1Char('\n'))));
        }

        // DNS protection starts on (nothing stored); two taps return to it.
        QQuickItem *dnsSwitch = findVisible(ui.item(QStringLiteral("rowDnsProtection")), QStringLiteral("rowSwitch"));
        QVERIFY(dnsSwitch->property("checked").toBool());
        ui.tapItem(QStringLiteral("rowDnsProtection"));
        QCOMPARE(store.getBool(QStringLiteral("dnsLeakProtection")), std::optional<bool>(false));
        QTRY_VERIFY(!dnsSwitch->property("checked").toBool());
        QVERIFY(log.contains(QStringLiteral("DNS Leak Protection toggled: false")));
        ui.tapItem(QStringLiteral("rowDnsProtection"));
        QCOMPARE(store.getBool(QStringLiteral("dnsLeakProtection")), std::optional<bool>(true));
        QVERIFY(log.contains(QStringLiteral("DNS Leak Protection toggled: true")));

        // Dark mode re-themes the window at once and is stored.
        ui.tapItem(QStringLiteral("rowDarkMode"));
        QCOMPARE(store.getBool(QStringLiteral("darkMode")), std::optional<bool>(true));
        // Samples a pixel near the window's corner and retries, as the new theme reaches the
        // picture only with a later frame.
        QTRY_COMPARE(ui.window()->grabWindow().pixelColor(3, 3), QColor(Qt::black));

        // Keyboard: Tab reaches a row with a visible focus, Space and Enter flip it.
        QQuickItem *first = ui.item(QStringLiteral("rowAutoConnect"));
        // The focus reason matters: Qt Quick Controls set visualFocus for keyboard reasons such as
        // Tab, while focus given by a mouse click leaves it false.
        first->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(first->property("visualFocus").toBool());
        ui.press(Qt::Key_Tab);
        QQuickItem *dnsRow = ui.item(QStringLiteral("rowDnsProtection"));
        QTRY_VERIFY(dnsRow->hasActiveFocus());
        QVERIFY(dnsRow->property("visualFocus").toBool());
        // The setting was left on by the two taps above, so Return must store false and Space must
        // bring it back to true.
        ui.press(Qt::Key_Return);
        QCOMPARE(store.getBool(QStringLiteral("dnsLeakProtection")), std::optional<bool>(false));
        ui.press(Qt::Key_Space);
        QCOMPARE(store.getBool(QStringLiteral("dnsLeakProtection")), std::optional<bool>(true));
        ui.shoot(QStringLiteral("settings-keyboard-focus-dark.png"));
    }

    void linksGoThroughTheUrlOpener()
    {
        QVERIFY(openSettings(Who::Guest));
        QList<QUrl> opened;
        bool browserWorks = true;
        // The opener refers to both locals, so they are declared before it and outlive it. Its
        // result says whether the link opened, which lets the test make the browser fail later by
        // changing browserWorks.
        ScopedUrlOpener opener([&](const QUrl &url) {
            opened.append(url);
            return browserWorks;
        });
        reveal(QStringLiteral("rowPrivacy"));
        ui.tapItem(QStringLiteral("rowAbout"));
        ui.tapItem(QStringLiteral("rowPrivacy"));
        QCOMPARE(opened, (QList<QUrl>{QUrl(Settings::instance().websiteUrl), QUrl(Settings::instance().privacyUrl)}));
        QVERIFY(!customSnackbar().shown());

        browserWorks = false;
        ui.tapItem(QStringLiteral("rowAbout"));
        QVERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), QStringLiteral("Unable to open link right now"));
        QCOMPARE(customSnackbar().color(), barColors::red);
        // The bar stays three seconds.
        ui.world->clock.advance(2900ms);
        QVERIFY(customSnackbar().shown());
        // 2.9 s and 0.2 s make 3.1 s on the test clock, so the two checks sit on either side of
        // the limit without waiting in real time.
        ui.world->clock.advance(200ms);
        QVERIFY(!customSnackbar().shown());
    }

    void rowsOpenTheirPages()
    {
        QVERIFY(openSettings(Who::Guest));
        reveal(QStringLiteral("rowSignIn"));
        ui.tapItem(QStringLiteral("rowSignIn"));
        QVERIFY(ui.waitFor(QStringLiteral("signInScreen")));
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("SignInScreen"));
        // Escape closes the pushed page; on the main frame it does nothing.
        ui.press(Qt::Key_Escape);
        QVERIFY(ui.waitFor(QStringLiteral("settingsScreen")));
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("BottomNavBar"));
        ui.press(Qt::Key_Escape);
        // Nothing is expected to change, so there is no condition to wait for. Running the queued
        // events gives a wrongly started pop the chance to show before the checks.
        runQueuedEvents();
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("BottomNavBar"));
        QVERIFY(stackAtRest(ui.window()));
        QVERIFY(ui.item(QStringLiteral("settingsScreen")));

        // Pages of other areas open by name once this build has them.
        for (const QString &row : {QStringLiteral("rowProtocol"), QStringLiteral("rowEsim"), QStringLiteral("rowFeedback")}) {
            // The last branch takes every row that is not named before it, so a row added to the
            // list needs a branch of its own or it will be expected to open FeedbackScreen.
            const QString screen = row == QLatin1String("rowProtocol") ? QStringLiteral("ProtocolSelectionScreen")
                                 : row == QLatin1String("rowEsim")     ? QStringLiteral("EsimCountriesScreen")
                                                                       : QStringLiteral("FeedbackScreen");
            // Takes down a bar left by the row before, so it is not still up when this row is
            // tapped.
            customSnackbar().hide();
            reveal(row);
            ui.tapItem(row);
            // The catalog decides which outcome is right: a screen without a url must leave the
            // main frame in place and show the notice, and one with a url must become the current
            // page.
            if (screenCatalog().url(screen).isEmpty()) {
                QCOMPARE(appNavigatorKey().current(), QStringLiteral("BottomNavBar"));
                QCOMPARE(customSnackbar().title(), QStringLiteral("Coming soon"));
            } else {
                QCOMPARE(appNavigatorKey().current(), screen);
                appNavigatorKey().pop();
                QVERIFY2(ui.waitFor(QStringLiteral("settingsScreen")), qPrintable(screen));
            }
        }
    }

    void signOutAsksFirst()
    {
        QVERIFY(openSettings(Who::SignedIn));
        reveal(QStringLiteral("signOutButton"));
        ui.tapItem(QStringLiteral("signOutButton"));
        QVERIFY(waitForPopupOpen(ui.window(), QStringLiteral("signOutDialog")));
        QVERIFY(ui.item(QStringLiteral("signOutConfirm")));
        ui.shootBothThemes(QStringLiteral("settings-sign-out-dialog"));

        // Escape closes the dialog, not the screen.
        ui.press(Qt::Key_Escape);
        // The dialog has to be gone before signOutButton is tapped again.
        QTRY_VERIFY(!ui.item(QStringLiteral("signOutConfirm")));
        QVERIFY(!ui.frame->settingsView->signOutDialogOpen());
        QVERIFY(ui.item(QStringLiteral("settingsScreen")));

        ui.tapItem(QStringLiteral("signOutButton"));
        QTRY_VERIFY(ui.item(QStringLiteral("signOutCancel")));
        ui.tapItem(QStringLiteral("signOutCancel"));
        QTRY_VERIFY(!ui.item(QStringLiteral("signOutCancel")));
        // Two ways out, Escape and Cancel, have been used by now, and neither may have touched the
        // stored token.
        QVERIFY(Preferences::instance().contains(QStringLiteral("token")));

        ui.tapItem(QStringLiteral("signOutButton"));
        QVERIFY(waitForPopupOpen(ui.window(), QStringLiteral("signOutDialog")));
        ui.tapItem(QStringLiteral("signOutConfirm"));
        QVERIFY(ui.waitFor(QStringLiteral("onboardingScreen")));
        // Compares the whole stack and not just its top: a single entry means no signed-in page is
        // left underneath to go back to.
        QCOMPARE(appNavigatorKey().screens(), QStringList{QStringLiteral("OnboardingScreenWithLoader")});
        QVERIFY(!Preferences::instance().contains(QStringLiteral("token")));
    }

    void deleteAccount_data()
    {
        // The answer column picks the fault in deleteAccount by its text. A row whose text matches
        // no branch there gets the panel's own reply.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("bar");
        QTest::newRow("no token") << "no token" << false << "Session expired. Please sign in again.";
        QTest::newRow("panel deletes") << "" << true << "Account deleted successfully";
        QTest::newRow("204 empty") << "204" << true << "Account deleted successfully";
        // A success flag in the body outweighs the error status, while the 204 row above is
        // accepted with no JSON at all. The failing rows below show the panel's message when the
        // body has one and a general text otherwise.
        QTest::newRow("400 success true") << "400 success" << true << "Account deleted successfully";
        QTest::newRow("500 with message") << "500 message" << false << "Deletion is paused for maintenance";
        QTest::newRow("500 not JSON") << "500 html" << false << "Failed to delete account";
        QTest::newRow("no answer in 20 s") << "hang" << false << "Unable to delete account right now";
    }

    void deleteAccount()
    {
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        QFETCH(QString, bar);
        const QString path = QStringLiteral("account/delete/request");
        // The lambda captures the locals by reference and goes in through prepare. The "no token"
        // and "panel deletes" rows set no fault.
        QVERIFY(openSettings(Who::SignedIn, false, [&](PanelFixture &world) {
            devpanel::FaultScript &faults = world.panel.faults();
            if (answer == QLatin1String("204"))
                faults.always("DELETE", path, devpanel::Fault::answer(204, " ", "text/plain"));
            else if (answer == QLatin1String("400 success"))
                faults.always("DELETE", path, devpanel::Fault::answer(400, R"({"success": true, "message": "queued"})"));
            else if (answer == QLatin1String("500 message"))
                faults.always("DELETE", path, devpanel::Fault::answer(500, R"({"message": "Deletion is paused for maintenance"})"));
            else if (answer == QLatin1String("500 html"))
                faults.always("DELETE", path, devpanel::Fault::answer(500, "<!DOCTYPE html><p>error</p>", "text/html"));
            else if (answer == QLatin1String("hang"))
                faults.always("DELETE", path, devpanel::Fault::hang());
        }));
        QTRY_VERIFY(!ui.frame->authProvider->isGuest() && !ui.frame->authProvider->users().empty());
        // Removed only after the account has loaded, so the page still shows a signed-in user with
        // the delete row, and the missing token comes to light at the request.
        if (answer == QLatin1String("no token"))
            Preferences::instance().remove(QStringLiteral("token"));
        LogCapture log;
        openDeleteSheet();
        if (answer.isEmpty())
            ui.shootBothThemes(QStringLiteral("settings-delete-sheet"));
        // Begins listening before the tap, so an answer that comes at once is not missed, and
        // after the sheet is open, so earlier bars do not count.
        const ShownBars shown;

        ui.tapItem(QStringLiteral("deleteConfirm"));
        QVERIFY(log.contains(QStringLiteral("Delete account button tapped")));
        if (answer == QLatin1String("hang")) {
            // Busy: both buttons disabled, the spinner in place of "Delete", no way out.
            QTRY_COMPARE(ui.world->panel.requestsTo("DELETE", path).size(), 1);
            QVERIFY(ui.frame->settingsView->deleting());
            QVERIFY(!ui.item(QStringLiteral("deleteConfirm"))->isEnabled());
            QVERIFY(!ui.item(QStringLiteral("deleteCancel"))->isEnabled());
            QVERIFY(findVisible(ui.item(QStringLiteral("deleteConfirm")), QStringLiteral("buttonBusy")));
            ui.shoot(QStringLiteral("settings-delete-busy-light.png"));
            ui.press(Qt::Key_Escape);
            // 19.9 s is just short of the limit, so the sheet must still be up, even after the
            // Escape, and no bar shown. The 200 ms further down bring the total to 20.1 s and let
            // the request time out.
            ui.world->clock.advance(19900ms);
            runQueuedEvents();
            QVERIFY(sheetShown());
            QVERIFY(!customSnackbar().shown());
            ui.world->clock.advance(200ms);
        }
        QTRY_VERIFY(!shown.bars.isEmpty());
        // Judges the first bar since the tap, so a later one cannot hide a wrong first message.
        QCOMPARE(shown.bars.front().first, bar);
        QCOMPARE(shown.bars.front().second, accepted ? barColors::green : barColors::red);

        const auto requests = ui.world->panel.requestsTo("DELETE", path);
        // Without a token the app must give up before sending, so the panel sees no request; every
        // other row sends one, with no silent retry.
        QCOMPARE(requests.size(), answer == QLatin1String("no token") ? 0 : 1);
        if (accepted) {
            QVERIFY(log.contains(QStringLiteral("Delete account accepted by backend")));
            QVERIFY(log.contains(QStringLiteral("Account deleted successfully, signing out")));
            QVERIFY(ui.waitFor(QStringLiteral("onboardingScreen")));
            QCOMPARE(appNavigatorKey().screens(), QStringList{QStringLiteral("OnboardingScreenWithLoader")});
            // The confirmation is seen on the screen the sign-out lands on.
            QVERIFY(customSnackbar().shown());
            QCOMPARE(customSnackbar().title(), bar);
            QVERIFY(ui.item(QStringLiteral("messageBar")));
            QVERIFY(!Preferences::instance().contains(QStringLiteral("token")));
            // The account is looked up only where the panel handled the request itself; in the
            // other accepted rows a scripted fault replied.
            if (answer.isEmpty())
                QVERIFY(!ui.world->panel.state().accountByEmail(devpanel::PanelState::demoEmail));
        } else {
            QVERIFY(log.contains(QStringLiteral("Delete account failed")));
            // The sheet stays for another try, its buttons enabled again, under the bar.
            QVERIFY(customSnackbar().shown());
            QVERIFY(sheetShown());
            // Waits for the first button to be enabled again; the second button and the deleting
            // flag must agree at that same moment.
            QTRY_VERIFY(ui.item(QStringLiteral("deleteConfirm"))->isEnabled());
            QVERIFY(ui.item(QStringLiteral("deleteCancel"))->isEnabled());
            QVERIFY(!ui.frame->settingsView->deleting());
            if (answer == QLatin1String("500 message"))
                ui.shootBothThemes(QStringLiteral("settings-delete-failed"));
            // Escape closes the sheet now.
            ui.press(Qt::Key_Escape);
            QTRY_VERIFY(!sheetShown());
            QVERIFY(ui.item(QStringLiteral("settingsScreen")));
        }
        // Leaves out the "no token" row, which has no request to look at.
        if (requests.size() == 1) {
            // Exactly these headers, in this order, and no secret in the log.
            QList<QByteArray> names;
            for (const auto &header : requests.front().headers)
                names.append(header.first.toLower());
            const QList<QByteArray> expected = {"accept", "content-type", "x-app-key", "authorization"};
            // Each name must come after the one before it; other headers in between are passed
            // over. Positions 1, 2, 3, 4 pass. A missing header gives -1, which is never greater
            // than at, even at the start, and one that comes too early fails in the same way.
            for (qsizetype i = 0, at = -1; i < expected.size(); ++i) {
                const qsizetype found = names.indexOf(expected[i]);
                QVERIFY2(found > at, expected[i].constData());
                at = found;
            }
            // The token is taken from the request that was sent, so the log is searched for the
            // very value that was in use.
            QVERIFY(!log.mentions(QString::fromUtf8(requests.front().bearerToken().toUtf8())));
        }
    }
};

// Supplies main with the application object the tests need. The moc file is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestSettingsUi)
#include "test_settings_ui.moc"
