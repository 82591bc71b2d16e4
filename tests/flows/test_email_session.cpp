// Sign-in, sign-up, password recovery and the account refresh of
// GuestAuthLoginProvider against the development panel.
#include "account_flow_support.h"

#include "core/debug_log.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "platform/host_name.h"
#include "support/nested_json.h"
#include "support/panel_fixture.h"

#include <QUrlQuery>

#include <memory>

using namespace duvuzero;
using namespace duvuzero::testing;
using devpanel::Fault;
using devpanel::PanelState;

namespace {

// Reads the body as a URL-encoded form. The link request sends JSON instead and is parsed
// separately in its test.
QUrlQuery formOf(const devpanel::PanelRequest &request)
{
    return QUrlQuery(QString::fromUtf8(request.body));
}

QString field(const devpanel::PanelRequest &request, const QString &name)
{
    return formOf(request).queryItemValue(name, QUrl::FullyDecoded);
}

// The account flows take no credentials as arguments; they read these two fields of the provider,
// so this has to run before the flow starts.
void typeCredentials(GuestAuthLoginProvider &provider, const QString &email, const QString &password)
{
    provider.setEmailField(email);
    provider.setPasswordField(password);
}

// An answer with an empty body, which the fault script otherwise fills.
Fault emptyAnswer(int status)
{
    Fault fault = Fault::answer(status);
    fault.body.clear();
    return fault;
}

} // namespace

// Each test has its own panel. ScreenWatch counts bars and lists the open screens, beginning with
// OnboardingScreen, so a list holding only that name means the flow opened nothing.
class TestEmailSession : public QObject {
    Q_OBJECT

private slots:
    void signInWithAWrongPasswordShowsThePanelsMessage()
    {
        PanelFixture world;
        ScreenWatch screen;
        LogCapture log;
        GuestAuthLoginProvider provider;
        typeCredentials(provider, PanelState::demoEmail, QStringLiteral("wrong-password"));
        // Stands in for the screen that started the flow. Any QObject will do, since the flow only
        // needs to know whether it still exists.
        QObject view;

        RUN_FLOW(provider.login(&view));

        QCOMPARE(screen.barsShown(), 1);
        QCOMPARE(customSnackbar().title(), QStringLiteral("Error"));
        QCOMPARE(customSnackbar().text(), QStringLiteral("Invalid email or password."));
        QCOMPARE(customSnackbar().icon(), barIcons::warning);
        QCOMPARE(customSnackbar().color(), barColors::red);
        QVERIFY(log.contains(QStringLiteral("Error: Invalid email or password.")));
        // What was typed stays in the fields after a refusal, so the user can correct it. A
        // successful sign-in empties both.
        QCOMPARE(provider.emailField(), PanelState::demoEmail);
        QCOMPARE(provider.passwordField(), QStringLiteral("wrong-password"));
        QVERIFY(!provider.isLoading());
        // Neither the token nor the password may be stored unless the panel accepted them.
        QVERIFY(!Preferences::instance().contains(QStringLiteral("token")));
        QVERIFY(!Preferences::instance().contains(QStringLiteral("password")));
        QCOMPARE(screen.screens(), QStringList{QStringLiteral("OnboardingScreen")});
    }

    // The whole road of an installation: guest first, then sign-in. No secret
    // of it may reach the log or the preferences file in clear.
    void signInAfterGuestLoginLinksTheGuestAndKeepsSecretsOut()
    {
        PanelFixture world;
        ScreenWatch screen;
        LogCapture log;
        GuestAuthLoginProvider provider;
        CatalogueCalls catalogue;
        // Replaces the real catalogue refresh with a recorder that notes the force flag of each
        // call.
        catalogue.install(provider);
        QObject view;

        RUN_FLOW(provider.guestlogin(&view));
        // Taken now because the sign-in overwrites the stored password and app account token. They
        // are needed later, for the link request and for the search through the log and the file.
        const QString guestEmail = stored(QStringLiteral("email"));
        const QString guestPassword = stored(QStringLiteral("password"));
        const QString guestToken = stored(QStringLiteral("app_account_token"));
        QVERIFY(world.panel.state().guestByToken(guestToken));

        typeCredentials(provider, PanelState::demoEmail, PanelState::demoPassword);
        RUN_FLOW(provider.login(&view));

        // Stored account state.
        const QString accessToken = stored(QStringLiteral("token"));
        // Looking the account up by the stored token proves that the panel issued this token, and
        // for which account.
        const devpanel::EmailAccount *account = world.panel.state().accountByAccessToken(accessToken);
        QVERIFY(account);
        QCOMPARE(account->email, PanelState::demoEmail);
        QCOMPARE(stored(QStringLiteral("password")), PanelState::demoPassword);
        QCOMPARE(stored(QStringLiteral("name")), account->slug);
        // The `email` key still holds the guest address after the sign-in, while `password` beside
        // it already belongs to the account. The account's own address is found in the stored user
        // record.
        QCOMPARE(stored(QStringLiteral("email")), guestEmail);
        QCOMPARE(stored(QStringLiteral("app_account_token")), account->appAccountToken);
        QCOMPARE(Preferences::instance().getBool(QStringLiteral("isLoggedIn")), std::optional<bool>(true));
        QCOMPARE(Preferences::instance().getBool(QStringLiteral("isGuest")), std::optional<bool>(false));
        const Json storedUser = Json::parse(stored(QStringLiteral("user")).toStdString());
        QCOMPARE(QString::fromStdString(storedUser.value("email", "")), PanelState::demoEmail);
        // The token has its own key, and the copy of the user record is stored without it.
        QVERIFY(!storedUser.contains("app_account_token"));

        // The guest this installation used so far is now linked to the account.
        const auto links = world.panel.requestsTo("POST", QStringLiteral("account/link"));
        QCOMPARE(links.size(), 1);
        const Json linkBody = Json::parse(links[0].body.toStdString());
        QCOMPARE(QString::fromStdString(linkBody.value("guest_email", "")), guestEmail);
        // The body names the old guest by its previous token, while the bearer token below is the
        // new session's. The flow therefore has to hold both at once, and must read the guest's
        // values before it replaces them.
        QCOMPARE(QString::fromStdString(linkBody.value("guest_app_account_token", "")), guestToken);
        QCOMPARE(links[0].bearerToken(), accessToken);
        QCOMPARE(links[0].header("x-app-key"), Settings::instance().appKey.toUtf8());
        QCOMPARE(links[0].header("Content-Type"), QByteArray("application/json"));
        // The request alone proves little; this checks that the panel recorded the link on the
        // guest.
        QCOMPARE(world.panel.state().guestByToken(guestToken)->linkedAccountId, std::optional<qint64>(account->id));

        // State, screens and bars.
        QVERIFY(!provider.isGuest());
        QVERIFY(!provider.isLoading());
        QVERIFY(provider.emailField().isEmpty());
        QVERIFY(provider.passwordField().isEmpty());
        QCOMPARE(provider.users().size(), size_t(1));
        QCOMPARE(provider.users()[0].email, PanelState::demoEmail);
        // One forced refresh for the guest login and one for the sign-in, as each changes the
        // account the catalogue is requested for.
        QCOMPARE(catalogue.forceRefresh, (QList<bool>{true, true}));
        // The main frame opened again takes the place of the whole stack: one frame.
        QCOMPARE(screen.screens(), QStringList{QStringLiteral("BottomNavBar")});
        QCOMPARE(screen.barsShown(), 2); // the link, then the sign-in
        QCOMPARE(customSnackbar().title(), QStringLiteral("Login successful"));
        QCOMPARE(customSnackbar().text(), QStringLiteral("success"));
        QCOMPARE(customSnackbar().icon(), barIcons::success);
        QCOMPARE(customSnackbar().color(), barColors::green);
        const QStringList expected{QStringLiteral("Response from createLink: 200"),
                                   QStringLiteral("Guest account linked successfully"),
                                   QStringLiteral("User Response status code: 200"),
                                   QStringLiteral("Login successful")};
        for (const QString &line : expected)
            QVERIFY2(log.contains(line), qPrintable(line));

        const auto userRequests = world.panel.requestsTo("GET", QStringLiteral("user"));
        // The account is fetched once, by the sign-in; the guest login does not ask for it.
        QCOMPARE(userRequests.size(), 1);
        QCOMPARE(userRequests[0].bearerToken(), accessToken);

        const QStringList secrets{guestPassword, guestToken, accessToken, account->appAccountToken,
                                  PanelState::demoPassword};
        // Read after both flows, so the file has had the guest's and the account's secrets written
        // to it.
        const QByteArray onDisk = world.storeFileBytes();
        // An empty file would pass the search below without proving anything.
        QVERIFY(!onDisk.isEmpty());
        for (const QString &secret : secrets) {
            // Any text contains the empty string, so an empty secret would be reported below as a
            // leak. It is caught here under its own name.
            QVERIFY(!secret.isEmpty());
            QVERIFY2(!log.mentions(secret), "a secret reached the log");
            QVERIFY2(!onDisk.contains(secret.toUtf8()), "a secret is stored in clear");
        }
    }

    void twoSignInsSendTheSameDevice()
    {
        PanelFixture world;
        ScreenWatch screen;
        LogCapture log;
        GuestAuthLoginProvider provider;
        QObject view;
        for (int round = 0; round < 2; ++round) {
            // Typed again in each round because a successful sign-in clears the fields.
            typeCredentials(provider, PanelState::demoEmail, PanelState::demoPassword);
            RUN_FLOW(provider.login(&view));
        }
        const auto sent = world.panel.requestsTo("POST", QStringLiteral("login"));
        QCOMPARE(sent.size(), 2);
        const QString deviceId = field(sent[0], QStringLiteral("device_id"));
        // The id is stored in the preferences, and this is what makes the second request carry the
        // same one.
        QCOMPARE(deviceId, stored(QStringLiteral("device_id")));
        for (const auto &request : sent) {
            QCOMPARE(field(request, QStringLiteral("device_id")), deviceId);
            // The fingerprint is the device id again, not a separate value.
            QCOMPARE(field(request, QStringLiteral("device_fingerprint")), deviceId);
            QCOMPARE(field(request, QStringLiteral("platform")), QStringLiteral("windows"));
            QCOMPARE(field(request, QStringLiteral("device_name")), hostName());
            QCOMPARE(field(request, QStringLiteral("password")), PanelState::demoPassword);
            // Holds for the second round too, when a session token is already stored: signing in
            // does not send it along.
            QVERIFY(!request.hasHeader("Authorization"));
            QVERIFY(!request.hasHeader("x-app-key"));
        }
        QStringList names;
        for (const auto &item : formOf(sent[0]).queryItems())
            names.append(item.first);
        // Compared as a list, so the order of the form fields counts as well as their names.
        QCOMPARE(names, (QStringList{"email", "password", "device_id", "device_fingerprint", "platform", "device_name"}));
        // Without a guest the link is refused, which only the log tells.
        QVERIFY(log.contains(QStringLiteral("Linking guest account failed: {guest_email: The guest email field is required.}")));
        // The refused link does not end the sign-in; both rounds still report success.
        QCOMPARE(log.count(QStringLiteral("Login successful")), 2);
    }

    void signUp_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("created") << "new.user@example.test"
                                 << "long-enough-1"
                                 << "Signup successful"
                                 << "success";
        // Validation errors are shown with the name of the field in front, in braces, exactly as
        // the log has them.
        QTest::newRow("address taken") << PanelState::demoEmail << "long-enough-1"
                                       << "Error"
                                       << "{email: The email has already been taken.}";
        QTest::newRow("short password") << "other.user@example.test"
                                        << "short"
                                        << "Error"
                                        << "{password: The password must be at least 8 characters.}";
    }

    void signUp()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, title);
        QFETCH(QString, text);
        PanelFixture world;
        ScreenWatch screen;
        LogCapture log;
        GuestAuthLoginProvider provider;
        provider.setNameField(QStringLiteral("Sam Doe"));
        typeCredentials(provider, email, password);
        QObject view;

        RUN_FLOW(provider.signup(&view));

        // The expected title decides which of the two outcomes the remaining checks ask for.
        const bool created = title == QStringLiteral("Signup successful");
        QCOMPARE(screen.barsShown(), 1);
        QCOMPARE(customSnackbar().title(), title);
        QCOMPARE(customSnackbar().text(), text);
        QCOMPARE(customSnackbar().color(), created ? barColors::green : barColors::red);
        QVERIFY(!provider.isLoading());
        // The three fields are emptied only when the account was created. After a refusal they
        // keep their text for another attempt.
        QCOMPARE(provider.emailField().isEmpty(), created);
        QCOMPARE(provider.passwordField().isEmpty(), created);
        QCOMPARE(provider.nameField().isEmpty(), created);
        QCOMPARE(screen.screens().last(), created ? QStringLiteral("SignInScreen") : QStringLiteral("OnboardingScreen"));
        // In the "address taken" row nothing is created, yet the account exists, because the panel
        // starts with it. Only the short password leaves no account behind.
        QCOMPARE(world.panel.state().accountByEmail(email) != nullptr, created || email == PanelState::demoEmail);
        QVERIFY(log.contains(QStringLiteral("Response %1").arg(created ? 201 : 422)));
        QVERIFY(log.contains(created ? QStringLiteral("Signup successful") : QStringLiteral("Error: ") + text));
        QVERIFY(!log.mentions(password));
        // Signing up keeps no credential.
        QVERIFY(!Preferences::instance().contains(QStringLiteral("token")));
        QVERIFY(!Preferences::instance().contains(QStringLiteral("password")));
        // Success writes an explicit false, while a refusal leaves the key unset, which getBool
        // reports as nullopt and not as false.
        QCOMPARE(Preferences::instance().getBool(QStringLiteral("isGuest")),
                 created ? std::optional<bool>(false) : std::nullopt);
    }

    void signUpFailureWithoutErrorsShowsTheMessage()
    {
        PanelFixture world;
        ScreenWatch screen;
        GuestAuthLoginProvider provider;
        // The answer has no `errors` member, so the bar falls back to `message`. That is an array
        // here, and its parts are joined with a comma: "Try" and "later" become "Try, later".
        world.panel.faults().always("POST", QStringLiteral("signup"),
                                    Fault::answer(500, R"({"status": false, "message": ["Try", "later"]})"));
        QObject view;
        RUN_FLOW(provider.signup(&view));
        QCOMPARE(screen.barsShown(), 1);
        QCOMPARE(customSnackbar().text(), QStringLiteral("Try, later"));
    }

    void passwordRecovery_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("known address") << PanelState::demoEmail << "Success"
                                       << "Password reset link sent to your email";
        QTest::newRow("unknown address") << "nobody@example.test"
                                         << "Error"
                                         << "We can't find a user with that email address.";
    }

    void passwordRecovery()
    {
        QFETCH(QString, email);
        QFETCH(QString, title);
        QFETCH(QString, text);
        PanelFixture world;
        ScreenWatch screen;
        LogCapture log;
        GuestAuthLoginProvider provider;
        provider.setEmailField(email);
        QObject view;

        RUN_FLOW(provider.forgotPassword(&view));

        // As in the sign-up test, the expected title tells the accepted row from the refused one.
        const bool sent = title == QStringLiteral("Success");
        QVERIFY(log.contains(QStringLiteral("Sending password reset request for email: ") + email));
        QVERIFY(log.contains(sent ? text : QStringLiteral("Error: ") + text));
        QCOMPARE(screen.barsShown(), 1);
        QCOMPARE(customSnackbar().title(), title);
        QCOMPARE(customSnackbar().text(), text);
        QCOMPARE(customSnackbar().icon(), sent ? barIcons::success : barIcons::warning);
        // Cleared once the link is on its way, kept when the address was refused.
        QCOMPARE(provider.emailField().isEmpty(), sent);
        QVERIFY(!provider.isLoading());
        // Only the known address has an account to look at; accountByEmail gives null for an
        // address the panel does not have.
        if (sent)
            QCOMPARE(world.panel.state().accountByEmail(email)->passwordResetRequests, 1);
    }

    void passwordRecoveryTransportFailureShowsItsDescription_data()
    {
        QTest::addColumn<bool>("panelStopped");
        QTest::newRow("panel stopped") << true;
        QTest::newRow("connection closed") << false;
    }

    void passwordRecoveryTransportFailureShowsItsDescription()
    {
        QFETCH(bool, panelStopped);
        PanelFixture world;
        ScreenWatch screen;
        LogCapture log;
        GuestAuthLoginProvider provider;
        provider.setEmailField(PanelState::demoEmail);
        // Two ways to get no answer at all: nothing listens any more, or the connection is
        // accepted and then closed without a reply.
        if (panelStopped)
            world.panel.stop();
        else
            world.panel.faults().always("POST", QStringLiteral("forgot-password"), Fault::close());
        QObject view;

        RUN_FLOW(provider.forgotPassword(&view));

        QCOMPARE(screen.barsShown(), 1);
        QCOMPARE(customSnackbar().title(), QStringLiteral("Error"));
        QCOMPARE(customSnackbar().color(), barColors::red);
        // The wording comes from the network layer and may differ between the two rows and between
        // systems. The test asks only that there is a text and that the log carries the same one.
        QVERIFY(!customSnackbar().text().isEmpty());
        QVERIFY(log.contains(QStringLiteral("Password reset error: ") + customSnackbar().text()));
        QCOMPARE(provider.emailField(), PanelState::demoEmail);
        QVERIFY(!provider.isLoading());
    }

    void screensStartFlowsWithoutWaiting()
    {
        PanelFixture world;
        ScreenWatch screen;
        GuestAuthLoginProvider provider;
        provider.setEmailField(PanelState::demoEmail);
        QObject view;
        // Called by name through the meta-object system, as a screen would do it. The call returns
        // false if the method is renamed, takes other arguments or is no longer invokable.
        QVERIFY(QMetaObject::invokeMethod(&provider, "startForgotPassword", Q_ARG(QObject *, &view)));
        // The flow runs up to its first wait before the call returns, so the loading state is
        // visible at once.
        QVERIFY(provider.isLoading());
        // Nobody holds a task for this flow, so the loading flag is the only sign that it has
        // ended.
        QTRY_VERIFY(!provider.isLoading());
        QCOMPARE(screen.barsShown(), 1);
        QCOMPARE(customSnackbar().title(), QStringLiteral("Success"));
    }

    void accountRefreshWithoutCreationTimeKeepsTheRecord()
    {
        PanelFixture world;
        LogCapture log;
        const devpanel::EmailAccount *demo = world.panel.state().accountByEmail(PanelState::demoEmail);
        // A token issued by the panel itself, so the first refresh succeeds without going through
        // a sign-in.
        Preferences::instance().setString(QStringLiteral("token"), world.panel.state().issueAccessToken(demo->id));
        GuestAuthLoginProvider provider;

        RUN_FLOW(provider.getUser());
        QCOMPARE(provider.users().size(), size_t(1));
        QCOMPARE(provider.users()[0].email, PanelState::demoEmail);
        // Kept to compare with the stored record after the second refresh, which must not write to
        // it.
        const QString userBefore = stored(QStringLiteral("user"));

        world.panel.faults().always(
            "GET", QStringLiteral("user"),
            Fault::answer(200, R"({"status": true, "user": {"id": 99, "email": "other@example.test"}})"));
        RUN_FLOW(provider.getUser());

        QVERIFY(log.contains(QStringLiteral("Get user error: created_at: required value is missing")));
        // Still one entry: the failed refresh neither added a second user nor cleared the first.
        QCOMPARE(provider.users().size(), size_t(1));
        QCOMPARE(provider.users()[0].email, PanelState::demoEmail);
        QCOMPARE(stored(QStringLiteral("user")), userBefore);
    }

    void accountRefreshRefusedLogsThePanelsMessage()
    {
        PanelFixture world;
        LogCapture log;
        // The panel never issued this token, so it answers with 401. The text is distinctive
        // enough to be searched for in the log below.
        Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("revoked-token"));
        GuestAuthLoginProvider provider;
        RUN_FLOW(provider.getUser());
        QVERIFY(log.contains(QStringLiteral("User Response status code: 401")));
        QVERIFY(log.mentions(QStringLiteral("Error: ")));
        QVERIFY(!log.mentions(QStringLiteral("revoked-token")));
        QVERIFY(provider.users().empty());
    }

    void badAnswersEndCleanly_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("faultKind");
        QTest::addColumn<int>("bars");

        // The numbers are used as indexes into the `faults` array of badAnswersEndCleanly. Both
        // lists have to keep the same order, or a row runs with the fault of another.
        enum { html, notJson, empty, wrongTypes, closed, nestedAnswer, nestedError };
        const struct {
            const char *operation;
            const char *path;
            int wrongTypeBars; // sign-up shows a message of any type
            int otherBars;     // password recovery shows every failure
        } operations[] = {
            {"guestlogin", "guest/user/create", 0, 0},
            {"login", "login", 0, 0},
            {"signup", "signup", 1, 0},
            {"forgotPassword", "forgot-password", 1, 1},
        };
        const struct {
            int kind;
            const char *name;
        } faults[] = {{html, "html page"}, {notJson, "not JSON"}, {empty, "empty body"},
                      {wrongTypes, "wrong member types"}, {closed, "connection closed"},
                      {nestedAnswer, "answer nested 30,000 deep"}, {nestedError, "error nested 30,000 deep"}};
        // Four operations with seven faults each give 28 rows, named like "login, html page".
        for (const auto &operation : operations) {
            for (const auto &fault : faults) {
                // Only the wrong-types fault takes its bar count from wrongTypeBars. Sign-up thus
                // expects one bar for that fault and none for the other six, while password
                // recovery expects one in every row.
                QTest::addRow("%s, %s", operation.operation, fault.name)
                    << QString::fromLatin1(operation.operation) << QString::fromLatin1(operation.path) << fault.kind
                    << (fault.kind == wrongTypes ? operation.wrongTypeBars : operation.otherBars);
            }
        }
    }

    void badAnswersEndCleanly()
    {
        QFETCH(QString, operation);
        QFETCH(QString, path);
        QFETCH(int, faultKind);
        QFETCH(int, bars);
        PanelFixture world;
        ScreenWatch screen;
        GuestAuthLoginProvider provider;
        CatalogueCalls catalogue;
        catalogue.install(provider);
        // All fields are filled for every operation, so a flow cannot end early because of an
        // empty one.
        provider.setNameField(QStringLiteral("Sam Doe"));
        typeCredentials(provider, PanelState::demoEmail, PanelState::demoPassword);
        // In the order of the enum in the data function. Most entries carry status 201, so the
        // flow cannot rely on the status and has to notice the bad body itself; the two nested
        // ones would take a recursive walk 30,000 levels down.
        const Fault faults[] = {
            Fault::answer(500, "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>", "text/html"),
            Fault::answer(201, "status=true", "text/plain"),
            emptyAnswer(201),
            Fault::answer(201, R"({"status": "true", "message": 42, "errors": null, "user": [], "access_token": 1})"),
            Fault::close(),
            Fault::answer(201, nestedArrays(30000)),
            Fault::answer(422, nestedErrorsBody(30000)),
        };
        world.panel.faults().always("POST", path, faults[faultKind]);
        QObject view;

        // RUN_FLOW stands here without braces, so the macro has to remain a single statement.
        if (operation == QStringLiteral("guestlogin"))
            RUN_FLOW(provider.guestlogin(&view));
        else if (operation == QStringLiteral("login"))
            RUN_FLOW(provider.login(&view));
        else if (operation == QStringLiteral("signup"))
            RUN_FLOW(provider.signup(&view));
        else
            RUN_FLOW(provider.forgotPassword(&view));

        QVERIFY(!provider.isLoading());
        // A guest login that failed must not leave the provider believing it has a guest.
        QVERIFY(!provider.isGuest());
        QCOMPARE(screen.barsShown(), bars);
        // Without a bar there is no title to compare.
        if (bars == 1)
            QCOMPARE(customSnackbar().title(), QStringLiteral("Error"));
        QCOMPARE(screen.screens(), QStringList{QStringLiteral("OnboardingScreen")});
        // The catalogue is refreshed only after an account change, and none of these answers may
        // count as one.
        QVERIFY(catalogue.forceRefresh.isEmpty());
        QVERIFY(!Preferences::instance().contains(QStringLiteral("token")));
    }

    void aScreenThatIsGoneGetsNoBarAndNoNavigation_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("sign-in") << "login";
        QTest::newRow("sign-up") << "signup";
        QTest::newRow("password recovery") << "forgotPassword";
        QTest::newRow("guest login") << "guestlogin";
    }

    void aScreenThatIsGoneGetsNoBarAndNoNavigation()
    {
        QFETCH(QString, operation);
        PanelFixture world;
        ScreenWatch screen;
        LogCapture log;
        GuestAuthLoginProvider provider;
        provider.setNameField(QStringLiteral("Sam Doe"));
        typeCredentials(provider, QStringLiteral("sam@example.test"), QStringLiteral("long-enough-1"));
        // The account has to exist for the sign-in and the password recovery to succeed. For the
        // sign-up it means the address is taken, hence the 422 expected at the end.
        world.panel.state().createAccount(QStringLiteral("Sam Doe"), QStringLiteral("sam@example.test"),
                                          QStringLiteral("long-enough-1"));
        // Every answer comes late enough for the screen to be closed first.
        world.panel.faults().always("*", QStringLiteral("*"), Fault::delayed(150));
        // One pattern for each path depth in use: login has one part, account/link two and
        // guest/user/create three.
        world.panel.faults().always("*", QStringLiteral("*/*"), Fault::delayed(150));
        world.panel.faults().always("*", QStringLiteral("*/*/*"), Fault::delayed(150));
        // Held by a pointer, so that the test can destroy the screen in the middle of the flow.
        auto view = std::make_unique<QObject>();

        // A QCoro task begins to run as soon as it is called, so the flow has already received the
        // live screen and gone on to its first wait when the next line is reached.
        QCoro::Task<> task = operation == QStringLiteral("login")  ? provider.login(view.get())
                             : operation == QStringLiteral("signup") ? provider.signup(view.get())
                             : operation == QStringLiteral("guestlogin")
                                 ? provider.guestlogin(view.get())
                                 : provider.forgotPassword(view.get());
        // The screen goes away while the answers are still held back for 150 ms. From here on the
        // flow must notice that its view is gone before it shows a bar or navigates.
        view.reset();
        RUN_FLOW(std::move(task));

        QCOMPARE(screen.barsShown(), 0);
        QCOMPARE(screen.screens(), QStringList{QStringLiteral("OnboardingScreen")});
        // The loading flag belongs to the provider, not to the screen, and has to be cleared even
        // though the screen no longer exists.
        QVERIFY(!provider.isLoading());
        // The flow itself ran to its successful end.
        const QString success = operation == QStringLiteral("login")    ? QStringLiteral("Login successful")
                                : operation == QStringLiteral("signup") ? QStringLiteral("Response 422")
                                : operation == QStringLiteral("guestlogin")
                                    ? QStringLiteral("Guest user fetched successfully")
                                    : QStringLiteral("Password reset link sent to your email");
        // Rules out that the checks above passed only because the flow stopped early, before it
        // had anything to show.
        QVERIFY2(log.contains(success), qPrintable(success));
    }
};

QTEST_GUILESS_MAIN(TestEmailSession)
#include "test_email_session.moc"
