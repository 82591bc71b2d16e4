// The feedback submission against the development panel: validation order,
// the request the panel receives, every kind of answer, and a panel that
// never answers (manual clock).
#include "account_flow_support.h"

#include "app/account_state_adapter.h"
#include "connection/vpn_provider.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "support/panel_fixture.h"
#include "support/queued_events.h"

#include <QSignalSpy>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using devpanel::Fault;
using namespace std::chrono_literals;

namespace {

// An account state that only knows its e-mail address.
struct AddressOnly : AccountState {
    QString email;
    // Both loaders finish at once and change nothing, so the address stays whatever the test put
    // in email.
    QCoro::Task<> getGuestUser() override { co_return; }
    QCoro::Task<> getUser() override { co_return; }
    bool isGuest() const override { return true; }
    QString accountEmail() const override { return email; }
};

const QString guestEmail = QStringLiteral("guest4242@guest.duvuzero.net");

// A filled-in form of a guest installation.
struct Form {
    // The order of the members matters. They are destroyed in reverse, so vpn goes before the
    // account it points to, and the panel world outlives both.
    PanelFixture world;
    AddressOnly account;
    VpnProvider vpn;
    QObject view;
    ScreenWatch screen;

    Form()
    {
        world.signInAsGuest();
        account.email = guestEmail;
        vpn.setAccountState(&account);
        // The blanks around both texts are deliberate. An accepted submission must arrive trimmed,
        // while a failed one must leave these exact texts in the buffers.
        vpn.feedbackSubject = QStringLiteral(" Speed ");
        vpn.feedbackMessage = QStringLiteral("  Fast enough.\n");
    }

    // The flow has finished when this returns, so tests can check the bar and the buffers
    // directly. Tests that act while the request is under way use FlowRun instead.
    void send() { RUN_FLOW(vpn.addFeedback(&view)); }
    QList<devpanel::PanelRequest> sent() { return world.panel.requestsTo("POST", QStringLiteral("feedback/store")); }
};

// A failed check in here returns from this helper only. The test is marked as failed, but the
// caller goes on with its next line.
void compareBar(const QString &title, const QString &text, const QString &color)
{
    QVERIFY(customSnackbar().shown());
    QCOMPARE(customSnackbar().title(), title);
    QCOMPARE(customSnackbar().text(), text);
    QCOMPARE(customSnackbar().color(), color);
}

// Where each named part starts in a multipart body; -1 when absent.
qsizetype partAt(const QByteArray &body, const char *name)
{
    // The closing quote is part of the search, so a name does not match a longer one that begins
    // with it.
    return body.indexOf(QByteArray("name=\"") + name + '"');
}

} // namespace

class TestFeedback : public QObject {
    Q_OBJECT

private slots:
    void validationStopsAtTheFirstProblem_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("problem");
        // All three fields are missing, yet the address is the one reported: the checks run
        // address, subject, message and stop at the first failure.
        QTest::newRow("nothing at all: the address first") << "" << "" << "" << "Email is required to submit feedback";
        QTest::newRow("no address, the rest filled") << "" << "Speed" << "Hi" << "Email is required to submit feedback";
        // The message is empty too, which shows that the subject is checked before it.
        QTest::newRow("no topic chosen") << guestEmail << "" << "" << "Subject cannot be empty";
        QTest::newRow("subject of blanks") << guestEmail << "   " << "Hi" << "Subject cannot be empty";
        // A blank, a line break and a tab: the check looks at the trimmed text, not at the length
        // typed.
        QTest::newRow("message of blanks only") << guestEmail << "Other" << " \n\t " << "Message cannot be empty";
    }

    void validationStopsAtTheFirstProblem()
    {
        QFETCH(QString, email);
        QFETCH(QString, subject);
        QFETCH(QString, message);
        QFETCH(QString, problem);
        Form form;
        form.account.email = email;
        form.vpn.feedbackSubject = subject;
        form.vpn.feedbackMessage = message;
        form.send();
        compareBar(QStringLiteral("Validation Error"), problem, barColors::orange);
        QCOMPARE(customSnackbar().icon(), barIcons::error);
        // Validation comes before any traffic, so the panel must not have seen a request, and the
        // busy flag must not be left on.
        QVERIFY(form.sent().isEmpty());
        QVERIFY(!form.vpn.isLoading);
        // The buffers stay for the user to correct.
        QCOMPARE(form.vpn.feedbackSubject, subject);
        QCOMPARE(form.vpn.feedbackMessage, message);
    }

    // The panel gets the trimmed fields in order as multipart text parts; the
    // buffers are emptied and the success bar shows.
    void acceptedFeedbackIsStoredAndTheFormEmptied()
    {
        Form form;
        LogCapture log;
        // Connected before sending, because the first change signal comes as the flow turns busy.
        QSignalSpy notified(&form.vpn, &VpnProvider::changed);
        form.send();
        compareBar(QStringLiteral("Success"), QStringLiteral("Feedback submitted successfully"), barColors::green);
        QCOMPARE(customSnackbar().icon(), barIcons::success);
        QCOMPARE(form.world.panel.state().feedback().size(), 1);
        const devpanel::FeedbackEntry entry = form.world.panel.state().feedback().first();
        QCOMPARE(entry.email, guestEmail);
        QCOMPARE(entry.subject, QStringLiteral("Speed"));
        QCOMPARE(entry.message, QStringLiteral("Fast enough."));

        const devpanel::PanelRequest request = form.sent().first();
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        const QByteArray &body = request.body;
        // Needed in addition to the order checks: an absent part gives -1, which would pass as
        // "before subject". A missing subject or message already fails one of the two compares
        // below.
        QVERIFY(partAt(body, "email") >= 0);
        QVERIFY(partAt(body, "email") < partAt(body, "subject"));
        QVERIFY(partAt(body, "subject") < partAt(body, "message"));
        // The empty line ends the part's own headers and the line break after the value ends the
        // part, so this matches exactly "Speed" and not the typed " Speed ".
        QVERIFY(body.contains("\r\n\r\nSpeed\r\n"));

        QVERIFY(form.vpn.feedbackMessage.isEmpty());
        QVERIFY(form.vpn.feedbackSubject.isEmpty());
        QVERIFY(form.vpn.feedbackEmail.isEmpty());
        QVERIFY(!form.vpn.isLoading);
        QVERIFY(notified.count() >= 2); // busy on, busy off

        QVERIFY(log.contains(QStringLiteral("Feedback submission - Email: ") + guestEmail));
        QVERIFY(log.contains(QStringLiteral("Feedback submission - Subject: 'Speed'")));
        QVERIFY(log.contains(QStringLiteral("Feedback submission - Message: 'Fast enough.'")));
        QVERIFY(log.contains(QStringLiteral("Sending feedback to: ") + form.world.panel.baseUrl()
                             + QStringLiteral("feedback/store")));
        QVERIFY(log.contains(QStringLiteral("Response status: 201")));
        QVERIFY(log.contains(QStringLiteral("Feedback submitted successfully")));
        // The token was used for this request, so the log must show the submission's fields and
        // address without it.
        const QString token = form.world.preferences->getString(QStringLiteral("app_account_token")).value();
        QVERIFY(!log.mentions(token));
    }

    void answersOfThePanel_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QByteArray json = "application/json";
        const QByteArray html = "text/html";
        const QString failed = QStringLiteral("Submission Failed");
        const QString success = QStringLiteral("Success");
        // The panel's own message is not shown for 429; a fixed text takes its place.
        QTest::newRow("429") << 429 << QByteArray(R"({"message":"slow down"})") << json << failed
                             << "Too many requests. Please try again later.";
        // A page instead of an answer counts as a failure even with status 200, so the status
        // alone does not decide success.
        QTest::newRow("200 with an HTML page") << 200 << QByteArray("<!DOCTYPE html><html><body>Oops</body></html>")
                                               << html << failed << "Unexpected server error. Please try again later.";
        // The page is recognised after leading blanks, in lower case and without a doctype.
        // Otherwise its markup would end up in the bar as plain text.
        QTest::newRow("500 with a lower-case page after blanks")
            << 500 << QByteArray("\n  <html lang=en>Bad gateway</html>") << html << failed
            << "Unexpected server error. Please try again later.";
        // A body that cannot be parsed does not undo a success status: the feedback counts as
        // sent, and the parse problem goes to the log.
        QTest::newRow("201 that is not JSON") << 201 << QByteArray("Thanks!") << QByteArray("text/plain") << success
                                              << "Feedback submitted successfully";
        QTest::newRow("200 JSON") << 200 << QByteArray(R"({"status":true})") << json << success
                                  << "Feedback submitted successfully";
        QTest::newRow("422 with message") << 422 << QByteArray(R"({"message":"The subject is too long."})") << json
                                          << failed << "The subject is too long.";
        // Details under "errors" are not searched; without a "message" the general text is shown.
        // A null message in the next row is treated the same way.
        QTest::newRow("422 without message") << 422 << QByteArray(R"({"errors":{"subject":["x"]}})") << json
                                             << failed << "Failed to submit feedback";
        QTest::newRow("500 with a null message") << 500 << QByteArray(R"({"message":null})") << json << failed
                                                 << "Failed to submit feedback";
        // The raw string keeps the inner quotes, so the body is a JSON text value. The bar must
        // show it without those quotes.
        QTest::newRow("500 with a JSON text") << 500 << QByteArray(R"("Database down")") << json << failed
                                              << "Database down";
        QTest::newRow("500 plain text") << 500 << QByteArray("Internal failure") << QByteArray("text/plain") << failed
                                        << "Internal failure";
        // Of the 400 characters, 300 are kept and an ellipsis (U+2026) is added, so the bar gets
        // 301.
        QTest::newRow("500 with a long plain text: cut for the bar")
            << 500 << QByteArray(400, 'e') << QByteArray("text/plain") << failed
            << QString(300, QLatin1Char('e')) + QChar(0x2026);
        // A message that is not text is still shown, converted to its written form.
        QTest::newRow("500 with a number as message") << 500 << QByteArray(R"({"message":42})") << json << failed
                                                      << "42";
    }

    void answersOfThePanel()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, title);
        QFETCH(QString, text);
        Form form;
        LogCapture log;
        form.world.panel.faults().always("POST", QStringLiteral("feedback/store"),
                                         Fault::answer(status, body, contentType));
        form.send();
        // The expected title stands for the outcome, from which the colour and the state of the
        // buffers follow. A refused submission keeps the texts, so the user can send them again.
        const bool succeeded = title == QLatin1String("Success");
        compareBar(title, text, succeeded ? barColors::green : barColors::red);
        QVERIFY(!form.vpn.isLoading);
        QCOMPARE(form.vpn.feedbackMessage.isEmpty(), succeeded);
        QCOMPARE(form.vpn.feedbackSubject.isEmpty(), succeeded);
        QVERIFY(log.contains(QStringLiteral("Response status: %1").arg(status)));
        // The log carries the same text as the bar, so a long answer is cut there too and the
        // fixed texts replace the raw body.
        if (!succeeded)
            QVERIFY(log.contains(QStringLiteral("API Error (Status %1): %2").arg(status).arg(text)));
        if (status == 201)
            QVERIFY(log.mentions(QStringLiteral("Failed to parse response JSON: ")));
    }

    void bearerTokenByAccountKind_data()
    {
        QTest::addColumn<bool>("emailAccount");
        QTest::addColumn<bool>("guest");
        QTest::addColumn<QString>("expect"); // "token", "app", or "" for no header
        // Both tokens are stored in this row, so it also settles the precedence: the access token
        // wins over the app account token.
        QTest::newRow("signed-in account sends its access token") << true << true << "token";
        QTest::newRow("guest installation sends its app account token") << false << true << "app";
        QTest::newRow("neither: no Authorization") << false << false << "";
    }

    void bearerTokenByAccountKind()
    {
        QFETCH(bool, emailAccount);
        QFETCH(bool, guest);
        QFETCH(QString, expect);
        Form form;
        Preferences &store = *form.world.preferences;
        // Form has already signed in as a guest, so the token exists and has to be taken away for
        // the row that expects none.
        if (!guest)
            store.remove(QStringLiteral("app_account_token"));
        QString accessToken;
        if (emailAccount) {
            // The access token is issued by the panel itself, so it accepts the request and the
            // success title can be checked at the end.
            const devpanel::EmailAccount *demo = form.world.panel.state().accountByEmail(devpanel::PanelState::demoEmail);
            QVERIFY(demo);
            accessToken = form.world.panel.state().issueAccessToken(demo->id);
            store.setString(QStringLiteral("token"), accessToken);
        }
        form.send();
        // The request is recorded even if the panel refuses it, so the header can be examined in
        // the row without a token too.
        const devpanel::PanelRequest request = form.sent().first();
        if (expect.isEmpty()) {
            QVERIFY(!request.hasHeader("Authorization"));
            // The panel refuses it; its message is shown.
            QCOMPARE(customSnackbar().title(), QStringLiteral("Submission Failed"));
            return;
        }
        const QString wanted = expect == QLatin1String("token")
            ? accessToken
            : store.getString(QStringLiteral("app_account_token")).value();
        QCOMPARE(request.bearerToken(), wanted);
        QCOMPARE(customSnackbar().title(), QStringLiteral("Success"));
    }

    // The account state's own address: a guest's as the panel reports it.
    void guestAddressComesFromTheAccountState()
    {
        PanelFixture world;
        ScreenWatch screen;
        world.signInAsGuest();
        GuestAuthLoginProvider auth;
        // Has to finish first: the adapter takes the address from what this call loaded into the
        // login provider.
        RUN_FLOW(auth.getGuestUser());
        AccountStateAdapter account(auth);
        QCOMPARE(account.accountEmail(), guestEmail);
        VpnProvider vpn;
        vpn.setAccountState(&account);
        vpn.feedbackSubject = QStringLiteral("Bugs");
        vpn.feedbackMessage = QStringLiteral("Found one.");
        // A different address is typed on purpose. The stored entry must carry the account's
        // address, so this buffer must not be used for the submission.
        vpn.feedbackEmail = QStringLiteral("typed@example.test");
        QObject view;
        RUN_FLOW(vpn.addFeedback(&view));
        QCOMPARE(world.panel.state().feedback().size(), 1);
        QCOMPARE(world.panel.state().feedback().first().email, guestEmail);
    }

    // A 100 kB message goes out whole and does not hold the loop.
    void largeMessageIsSentWhole()
    {
        Form form;
        // 102400 characters, each one byte in UTF-8, so the sent body is at least that large.
        form.vpn.feedbackMessage = QString(100 * 1024, QLatin1Char('x'));
        form.send();
        QCOMPARE(customSnackbar().title(), QStringLiteral("Success"));
        QCOMPARE(form.world.panel.state().feedback().first().message.size(), 100 * 1024);
    }

    // A panel that never answers: after 30 s on the clock the request is
    // given up, the error shows and the busy flag clears.
    void silentPanelEndsAfterThirtySeconds()
    {
        Form form;
        LogCapture log;
        form.world.panel.faults().always("POST", QStringLiteral("feedback/store"), Fault::hang());
        // Starts the flow without waiting for its end. send() could not be used here: nothing
        // would move the manual clock while it waited.
        FlowRun run(form.vpn.addFeedback(&form.view));
        // The request must have reached the panel before the clock moves, so that the time limit
        // is already counting.
        QTRY_COMPARE(form.sent().size(), 1);
        QVERIFY(form.vpn.isLoading);
        // 29999 ms must leave the flow running and the next 1 ms must end it, which pins the limit
        // at 30 s from both sides.
        form.world.clock.advance(29999ms);
        runQueuedEvents();
        QVERIFY(!run.finished());
        form.world.clock.advance(1ms);
        QTRY_VERIFY(run.finished());
        // The title is "Error" and not "Submission Failed": a request without an answer ends as an
        // exception, apart from the path for answers the panel refused.
        compareBar(QStringLiteral("Error"), QStringLiteral("The request timed out after 30 s"), barColors::red);
        QVERIFY(!form.vpn.isLoading);
        QVERIFY(log.contains(QStringLiteral("Exception in addFeedback: The request timed out after 30 s")));
        // The buffer still has its blanks and line break, so trimming works on a copy and not on
        // the user's text.
        QCOMPARE(form.vpn.feedbackMessage, QStringLiteral("  Fast enough.\n"));
    }

    // A page closed while the request ran: no bar, and the buffers stay.
    void closedPageGetsNoBarAndKeepsTheText()
    {
        Form form;
        // Owned separately from Form::view, so the test can destroy the page while the flow is
        // still running.
        auto page = std::make_unique<QObject>();
        FlowRun run(form.vpn.addFeedback(page.get()));
        // Destroyed right after the start, before the test waits for the answer. The flow has to
        // notice that the page is gone when it resumes and must not use the old pointer.
        page.reset();
        QTRY_VERIFY(run.finished());
        // Closing the page does not cancel the request: the panel stores the feedback and the flow
        // runs to its end.
        QCOMPARE(form.world.panel.state().feedback().size(), 1);
        QCOMPARE(form.screen.barsShown(), 0);
        // The busy flag belongs to the provider, which outlives the page. If it stayed set, a page
        // opened later would appear busy.
        QVERIFY(!form.vpn.isLoading);
        // The buffers are not emptied here although the panel accepted the feedback; clearing them
        // goes with showing the success bar.
        QCOMPARE(form.vpn.feedbackMessage, QStringLiteral("  Fast enough.\n"));
    }
};

QTEST_MAIN(TestFeedback)
#include "test_feedback.moc"
