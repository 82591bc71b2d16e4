// The sign-in, sign-up and password-recovery screens on the real QML
// offscreen against the development panel, driven from the keyboard and by
// taps: the shared inputs, the eye buttons, the busy label, the links, Enter
// and Escape, and a sign-in with the demo account from the guest account.
#include "account_ui_harness.h"
#include "core/debug_log.h"
#include "core/preferences.h"
#include "core/screen_stack.h"
#include "support/queued_events.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using Who = AccountUiHarness::Who;

// The harness member is shared by the test functions: a test starts a program and a development
// panel through it, and cleanup() stops them, so fields, screens and recorded requests start
// afresh. Names ending in "Screen" or "Input" that are passed to it are QML object names; the
// navigator has names of its own.
class TestAuthUi : public QObject {
    Q_OBJECT

    AccountUiHarness ui;

    // A returning guest with `screen` pushed over the main frame.
    bool openOnTop(const QString &screen, const QString &objectName,
                   const std::function<void(PanelFixture &)> &prepare = {})
    {
        // Waits for the home screen before pushing, so that the new screen lands on a main frame
        // that is already up. `prepare` is handed to the harness's start and receives the panel
        // fixture, which is how a test sets up faults. `screen` is the navigator's name and
        // `objectName` the item's; they can differ by more than case, as in "Signup" and
        // "signupScreen".
        if (!ui.start(Who::Guest, false, prepare) || !ui.waitFor(QStringLiteral("homeScreen")))
            return false;
        appNavigatorKey().push(screen);
        return ui.waitFor(objectName);
    }

    QQuickItem *input(const QString &field) { return ui.item(field + QStringLiteral("Input")); }
    // A missing input gives a marker such as "<no signInEmail>" instead of an empty text. A
    // comparison with an empty string can then not pass just because the input is absent, and the
    // failure names the field.
    QString inputText(const QString &field)
    {
        QQuickItem *found = input(field);
        return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(field);
    }
    // 2 is the value of TextInput.Password in Qt Quick. The input must exist, as the pointer is
    // used unchecked.
    bool hidesText(const QString &field) { return input(field)->property("echoMode").toInt() == 2; }

    void type(const QString &text)
    {
        // Sends the keys to the window, which passes them to the item with active focus, so the
        // right input must be focused first. Only Latin-1 text works: toLatin1() turns any other
        // character into 0.
        for (const QChar character : text)
            QTest::keyClick(ui.window(), character.toLatin1());
    }

    // Waits, without moving the clock, until `landing` is the one screen
    // shown and the screen that showed the bar is gone; then the bar shows
    // over it, and goes after its two seconds.
    [[nodiscard]] bool barOutlivesTheScreenThatShowedIt(const QString &landing)
    {
        const bool landed = QTest::qWaitFor([&] {
            return findVisible(ui.window(), landing) && screenAtRest(ui.window());
        }, settleLimitMs);
        // Fails early if the bar went down together with the screen that raised it. Past this
        // point the bar is known to be showing, so its disappearance below comes from the clock
        // and not from the change of screens.
        if (!landed || !customSnackbar().shown() || !ui.item(QStringLiteral("messageBar")))
            return false;
        ui.world->clock.advance(MessageBar::shownFor);
        return !customSnackbar().shown();
    }

    int countItems(const QString &name)
    {
        int count = 0;
        // A std::function, because the lambda has to call itself. It walks every child item,
        // hidden ones included, so a duplicate screen left beneath the visible one is counted
        // where a search for visible items would miss it.
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            count += item->objectName() == name ? 1 : 0;
            for (QQuickItem *child : item->childItems())
                visit(child);
        };
        visit(ui.window()->contentItem());
        return count;
    }

private slots:
    void cleanup() { ui.stop(); }

    void signInWithTheDemoAccountFromTheGuest()
    {
        QVERIFY(ui.start(Who::Guest));
        QVERIFY(ui.openTab(2, QStringLiteral("accountScreen")));
        QTRY_VERIFY(ui.textOf(QStringLiteral("identityLine")).startsWith(QStringLiteral("ID: #")));
        QVERIFY(ui.item(QStringLiteral("statusLine")));

        QVERIFY(ui.openTab(3, QStringLiteral("settingsScreen")));
        // The row is reached by focus and Return instead of a tap, which shows that the way into
        // the sign-in screen works from the keyboard alone.
        QQuickItem *signInRow = ui.item(QStringLiteral("rowSignIn"));
        QVERIFY(signInRow);
        signInRow->forceActiveFocus(Qt::TabFocusReason);
        ui.press(Qt::Key_Return);
        QVERIFY(ui.waitFor(QStringLiteral("signInScreen")));

        // The e-mail input has the focus; Tab moves to the password; Enter signs in.
        QTRY_VERIFY(input(QStringLiteral("signInEmail"))->hasActiveFocus());
        type(devpanel::PanelState::demoEmail);
        ui.press(Qt::Key_Tab);
        QTRY_VERIFY(input(QStringLiteral("signInPassword"))->hasActiveFocus());
        type(devpanel::PanelState::demoPassword);
        // The provider's field follows what is typed, before anything is submitted. The sign-in
        // and recovery screens share their inputs through these fields.
        QCOMPARE(ui.frame->authProvider->emailField(), devpanel::PanelState::demoEmail);
        ui.press(Qt::Key_Return);

        QVERIFY(ui.waitUntil([] { return customSnackbar().title() == QLatin1String("Login successful"); }));
        QCOMPARE(customSnackbar().color(), barColors::green);
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("BottomNavBar"));
        // The bar is seen on the main frame the sign-in opened, once the
        // sign-in screen has gone; one frame, not a second over the first.
        QVERIFY(barOutlivesTheScreenThatShowedIt(QStringLiteral("settingsScreen")));
        // The list of screens shows that the navigator holds one entry, and the item count shows
        // that the former main frame was destroyed too and not just covered.
        QCOMPARE(appNavigatorKey().screens(), QStringList{QStringLiteral("BottomNavBar")});
        QCOMPARE(countItems(QStringLiteral("bottomNavBar")), 1);
        {
            // A visit to Home builds one home screen: one timer starts.
            LogCapture log;
            QVERIFY(ui.openTab(0, QStringLiteral("homeScreen")));
            // The capture lives in its own block, so it sees only the log lines of this one visit.
            // Two home screens would each start a timer and give two matching lines.
            QCOMPARE(log.lines().filter(QStringLiteral("ConnectionTimer: connectTime")).size(), 1);
            QCOMPARE(countItems(QStringLiteral("homeScreen")), 1);
            QVERIFY(ui.openTab(3, QStringLiteral("settingsScreen")));
        }
        // One Enter must lead to one request; a double submission would look the same on screen
        // but show up here. After the success both typed values are cleared, so they do not turn
        // up on the next auth screen.
        QCOMPARE(ui.world->panel.requestsTo("POST", QStringLiteral("login")).size(), 1);
        QVERIFY(ui.frame->authProvider->emailField().isEmpty());
        QVERIFY(ui.frame->authProvider->passwordField().isEmpty());

        // The main frame on top shows the signed-in account.
        QVERIFY(ui.waitFor(QStringLiteral("settingsScreen")));
        QVERIFY(ui.item(QStringLiteral("signOutButton")));
        QVERIFY(!ui.item(QStringLiteral("rowSignIn")));
        QVERIFY(ui.openTab(2, QStringLiteral("accountScreen")));
        // The expected texts come from the panel's own record of the account, with the name in
        // upper case as the screen shows it, so the test does not repeat the demo data.
        const devpanel::EmailAccount *demo = ui.world->panel.state().accountByEmail(devpanel::PanelState::demoEmail);
        QTRY_COMPARE(ui.textOf(QStringLiteral("identityLine")), QStringLiteral("Name: ") + demo->name.toUpper());
        QCOMPARE(ui.textOf(QStringLiteral("emailLine")), demo->email);
        QVERIFY(!ui.item(QStringLiteral("statusLine")));
        // Escape does not close the main frame opened by the sign-in.
        ui.press(Qt::Key_Escape);
        // A check that nothing happened needs the event queue emptied first. Otherwise a close
        // requested by Escape could still be waiting there, and the comparison would pass too
        // early.
        runQueuedEvents();
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("BottomNavBar"));
        QVERIFY(stackAtRest(ui.window()));
        QVERIFY(ui.item(QStringLiteral("accountScreen")));
    }

    void inputsAreSharedAndEyesAreNot()
    {
        QVERIFY(openOnTop(QStringLiteral("SignInScreen"), QStringLiteral("signInScreen")));
        QCOMPARE(ui.textOf(QStringLiteral("authTitle")), QStringLiteral("Welcome Back"));
        type(QStringLiteral("someone@example.org"));
        // Focus is moved directly because only the typing matters here; the Tab order is covered
        // by the keyboard tests.
        input(QStringLiteral("signInPassword"))->forceActiveFocus();
        type(QStringLiteral("secret-1"));
        QVERIFY(hidesText(QStringLiteral("signInPassword")));
        ui.shootBothThemes(QStringLiteral("sign-in"));

        // The eye shows the password on this screen only.
        ui.tapItem(QStringLiteral("signInPasswordEye"));
        QVERIFY(!hidesText(QStringLiteral("signInPassword")));
        QCOMPARE(accessibleName(ui.item(QStringLiteral("signInPasswordEye"))), QStringLiteral("Hide password"));
        QCOMPARE(accessibleName(ui.item(QStringLiteral("backButton"))), QStringLiteral("Back"));

        ui.tapItem(QStringLiteral("forgotPasswordLink"));
        QVERIFY(ui.waitFor(QStringLiteral("forgotPasswordScreen")));
        QCOMPARE(inputText(QStringLiteral("forgotEmail")), QStringLiteral("someone@example.org"));
        ui.shootBothThemes(QStringLiteral("forgot-password"));
        ui.press(Qt::Key_Escape);
        QVERIFY(ui.waitFor(QStringLiteral("signInScreen")));
        // Escape returned to the same sign-in screen, which was kept underneath with its eye still
        // open. The sign-up screen further down gets the same password text but starts with it
        // hidden, so the eye belongs to the screen while the text is shared.
        QVERIFY(!hidesText(QStringLiteral("signInPassword")));

        ui.tapItem(QStringLiteral("signUpLink"));
        QVERIFY(ui.waitFor(QStringLiteral("signupScreen")));
        QCOMPARE(inputText(QStringLiteral("signupEmail")), QStringLiteral("someone@example.org"));
        QCOMPARE(inputText(QStringLiteral("signupPassword")), QStringLiteral("secret-1"));
        QVERIFY(hidesText(QStringLiteral("signupPassword")));
        // The name input has the focus and takes a paste.
        QTRY_VERIFY(input(QStringLiteral("signupName"))->hasActiveFocus());
        QGuiApplication::clipboard()->setText(QStringLiteral("Pat Example"));
        ui.press(Qt::Key_V, Qt::ControlModifier);
        // Read from the provider and not from the input, so the paste has to pass through the
        // input into the shared field.
        QTRY_COMPARE(ui.frame->authProvider->nameField(), QStringLiteral("Pat Example"));
        ui.shootBothThemes(QStringLiteral("sign-up"));

        // "Sign In" closes the sign-up screen; the back button closes the sign-in screen.
        ui.tapItem(QStringLiteral("signInLink"));
        QVERIFY(ui.waitFor(QStringLiteral("signInScreen")));
        // One press of the back button has to reach the home screen. If the "Sign In" link had
        // pushed a second sign-in screen instead of closing the sign-up one, this press would lead
        // back to sign-up and the wait would fail.
        ui.tapItem(QStringLiteral("backButton"));
        QVERIFY(ui.waitFor(QStringLiteral("homeScreen")));
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("BottomNavBar"));
    }

    void signInFailureShowsThePanelMessage_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("both empty") << "" << "" << "The email field is required.";
        QTest::newRow("wrong password") << "demo@duvuzero.test" << "nope" << "Invalid email or password.";
    }

    void signInFailureShowsThePanelMessage()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QVERIFY(openOnTop(QStringLiteral("SignInScreen"), QStringLiteral("signInScreen")));
        type(email);
        input(QStringLiteral("signInPassword"))->forceActiveFocus();
        type(password);
        // Key_Enter is the keypad's key, while the other tests press Key_Return, so both ways to
        // submit are exercised.
        ui.press(Qt::Key_Enter);
        QTRY_VERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), QStringLiteral("Error"));
        QCOMPARE(customSnackbar().text(), message);
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("SignInScreen"));
        // A refused sign-in keeps the screen and both inputs as they were, so the user can correct
        // them. The label is waited for last, because it comes back only when the button is no
        // longer busy.
        QCOMPARE(inputText(QStringLiteral("signInEmail")), email);
        QCOMPARE(inputText(QStringLiteral("signInPassword")), password);
        QTRY_VERIFY(ui.item(QStringLiteral("mainButtonLabel")));
    }

    void busyLabelWhileTheRequestRuns()
    {
        QVERIFY(openOnTop(QStringLiteral("SignInScreen"), QStringLiteral("signInScreen"), [](PanelFixture &world) {
            world.panel.faults().always("POST", QStringLiteral("login"), devpanel::Fault::hang());
        }));
        // The login request was set to hang before the program started, so the busy state lasts
        // until the test moves the clock and there is no short moment to catch.
        ui.tapItem(QStringLiteral("mainButton"));
        QTRY_VERIFY(ui.item(QStringLiteral("mainButtonBusy")));
        QVERIFY(!ui.item(QStringLiteral("mainButtonLabel")));
        ui.shoot(QStringLiteral("sign-in-busy-light.png"));
        // Still tappable: a second tap sends a second request.
        ui.tapItem(QStringLiteral("mainButton"));
        QTRY_COMPARE(ui.world->panel.requestsTo("POST", QStringLiteral("login")).size(), 2);
        // No answer: the requests give up, and the label returns without a message.
        ui.world->clock.advance(31s);
        // The time limit of the requests runs on the manual clock, so 31 seconds pass without real
        // waiting. Both hanging requests have to end: the provider must no longer be loading, and
        // giving up is silent, unlike a refusal, which shows an error bar.
        QTRY_VERIFY(ui.item(QStringLiteral("mainButtonLabel")));
        QVERIFY(!ui.item(QStringLiteral("mainButtonBusy")));
        QVERIFY(!ui.frame->authProvider->isLoading());
        QVERIFY(!customSnackbar().shown());
    }

    void recoveryAndSignUpFromTheKeyboard()
    {
        QVERIFY(openOnTop(QStringLiteral("ForgotPasswordScreen"), QStringLiteral("forgotPasswordScreen")));
        QCOMPARE(ui.textOf(QStringLiteral("authTitle")), QStringLiteral("Reset Password"));
        type(devpanel::PanelState::demoEmail);
        ui.press(Qt::Key_Return);
        QTRY_COMPARE(customSnackbar().title(), QStringLiteral("Success"));
        QCOMPARE(customSnackbar().text(), QStringLiteral("Password reset link sent to your email"));
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("ForgotPasswordScreen"));
        // The input is emptied after a successful request while the screen stays open, so the link
        // to the sign-in screen is still there to use. The panel's counter then confirms that a
        // single Enter caused one reset request.
        QTRY_COMPARE(inputText(QStringLiteral("forgotEmail")), QString());
        QCOMPARE(ui.world->panel.state().accountByEmail(devpanel::PanelState::demoEmail)->passwordResetRequests, 1);

        // "Back to Sign In" closes the screen; then sign up with Tab and Enter.
        ui.tapItem(QStringLiteral("backToSignInLink"));
        QVERIFY(ui.waitFor(QStringLiteral("homeScreen")));
        appNavigatorKey().push(QStringLiteral("Signup"));
        QVERIFY(ui.waitFor(QStringLiteral("signupScreen")));
        QCOMPARE(ui.textOf(QStringLiteral("authTitle")), QStringLiteral("Create Account"));
        // Name, e-mail and password are filled in the order Tab visits them, so a changed focus
        // order puts the texts into the wrong fields and the sign-up no longer creates the account
        // looked up below.
        type(QStringLiteral("Robin Example"));
        ui.press(Qt::Key_Tab);
        type(QStringLiteral("robin@example.org"));
        ui.press(Qt::Key_Tab);
        type(QStringLiteral("robin-password"));
        ui.press(Qt::Key_Return);
        QTRY_COMPARE(customSnackbar().title(), QStringLiteral("Signup successful"));
        QCOMPARE(appNavigatorKey().current(), QStringLiteral("SignInScreen"));
        QVERIFY(barOutlivesTheScreenThatShowedIt(QStringLiteral("signInScreen")));
        // The lookup returns a pointer, and a non-null one proves that the panel stored the
        // account under the typed address. The shared fields are empty afterwards, so the sign-in
        // screen does not open with the new address filled in.
        QVERIFY(ui.world->panel.state().accountByEmail(QStringLiteral("robin@example.org")));
        QVERIFY(ui.frame->authProvider->nameField().isEmpty());
        QCOMPARE(inputText(QStringLiteral("signInEmail")), QString());
    }
};

QTEST_MAIN(TestAuthUi)
#include "test_auth_ui.moc"
