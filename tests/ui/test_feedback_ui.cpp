// The feedback page on the real QML offscreen against the development panel:
// rate, pick a topic, type and send as a person would; the validation order
// and the panel's answers as message bars; the keyboard habits; screenshots
// in both themes go to the build folder.
#include "app/start_up.h"
#include "core/message_bar.h"
#include "core/screen_stack.h"
#include "panel/api_services.h"
#include "support/network_idle.h"
#include "support/panel_fixture.h"
#include "local_pictures.h"
#include "screen_waits.h"
#include "ui_support.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using devpanel::Fault;
using namespace std::chrono_literals;

namespace {

// Types plain ASCII text key by key into the focused item.
void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

const QString guestEmail = QStringLiteral("guest4242@guest.duvuzero.net");

} // namespace

class TestFeedbackUi : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> m_world;
    std::unique_ptr<AppFrame> m_frame;

    // A returning guest on Home, then the feedback page pushed over it.
    QQuickWindow *openPage()
    {
        m_world = std::make_unique<PanelFixture>();
        ApiServices::resetFetchSpacing();
        keepPicturesLocal(m_world->panel);
        m_world->signInAsGuest();
        m_world->preferences->setBool(QStringLiteral("user_consent_accepted"), true);
        m_frame = startApplication();
        if (!m_frame->window || !QTest::qWaitForWindowExposed(m_frame->window))
            return nullptr;
        if (!waitForScreen(QStringLiteral("homeScreen")))
            return nullptr;
        appNavigatorKey().push(QStringLiteral("FeedbackScreen"));
        if (!waitForScreen(QStringLiteral("feedbackScreen")))
            return nullptr;
        return m_frame->window;
    }

    QQuickItem *item(const QString &name) { return findVisible(m_frame->window, name); }
    VpnProvider &vpn() { return *m_frame->vpnProvider; }
    FeedbackView &feedback() { return *m_frame->feedbackView; }

    [[nodiscard]] bool waitForScreen(const QString &objectName)
    {
        return testing::waitForScreen(m_frame->window, m_world->clock, objectName);
    }
    void shoot(const QString &name) { testing::shoot(*m_frame, name); }
    void switchTheme() { testing::switchTheme(*m_frame); }

    void tapItem(const QString &name)
    {
        QQuickItem *target = item(name);
        QVERIFY2(target, qPrintable(name));
        tap(m_frame->window, target);
    }

    // Taps "Send Feedback" and waits for the bar of the outcome.
    void sendAndExpect(const QString &title, const QString &text)
    {
        const int before = customSnackbar().serial();
        tapItem(QStringLiteral("feedbackSend"));
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(customSnackbar().serial() > before);
        QTRY_VERIFY(!vpn().isLoading);
        QCOMPARE(customSnackbar().title(), title);
        QCOMPARE(customSnackbar().text(), text);
        QVERIFY(item(QStringLiteral("messageBar")));
    }

    QString focusedName() const
    {
        QQuickItem *focused = m_frame->window->activeFocusItem();
        return focused ? focused->objectName() : QString();
    }

private slots:
    void cleanup()
    {
        customSnackbar().hide();
        endOpenRequests(); // before the objects that wait for them go
        m_frame.reset();
        m_world.reset();
    }

    // Rate, pick a topic, type and send: the panel stores the three fields
    // of the multipart form, the success bar shows and the field empties.
    void sendFeedbackAsAPersonWould()
    {
        QQuickWindow *window = openPage();
        QVERIFY(window);
        QCOMPARE(textOf(item(QStringLiteral("feedbackTitle"))), QStringLiteral("Feedback"));
        for (int face = 0; face < 5; ++face)
            QVERIFY(item(QStringLiteral("feedbackFace%1").arg(face)));
        QCOMPARE(feedback().rating(), 4);
        QCOMPARE(feedback().chosenTopic(), QStringLiteral("Other"));
        QCOMPARE(vpn().feedbackSubject, QStringLiteral("Other"));
        QCOMPARE(textOf(item(QStringLiteral("feedbackCounter"))), QStringLiteral("0/500"));
        shoot(QStringLiteral("feedback-light.png"));
        switchTheme();
        shoot(QStringLiteral("feedback-dark.png"));
        switchTheme();

        tapItem(QStringLiteral("feedbackFace1"));
        QCOMPARE(feedback().rating(), 1);
        tapItem(QStringLiteral("feedbackTopic1"));
        QCOMPARE(feedback().chosenTopic(), QStringLiteral("Speed"));
        QCOMPARE(vpn().feedbackSubject, QStringLiteral("Speed"));
        tapItem(QStringLiteral("feedbackMessage"));
        typeText(window, QStringLiteral("Great app"));
        QCOMPARE(vpn().feedbackMessage, QStringLiteral("Great app"));
        QCOMPARE(textOf(item(QStringLiteral("feedbackCounter"))), QStringLiteral("9/500"));

        sendAndExpect(QStringLiteral("Success"), QStringLiteral("Feedback submitted successfully"));
        shoot(QStringLiteral("feedback-sent-light.png"));
        QCOMPARE(m_world->panel.state().feedback().size(), 1);
        const devpanel::FeedbackEntry entry = m_world->panel.state().feedback().first();
        QCOMPARE(entry.email, guestEmail);
        QCOMPARE(entry.subject, QStringLiteral("Speed"));
        QCOMPARE(entry.message, QStringLiteral("Great app"));
        const auto sent = m_world->panel.requestsTo("POST", QStringLiteral("feedback/store"));
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.first().header("Content-Type").startsWith("multipart/form-data"));
        const QMap<QString, QString> fields = devpanel::parseFields(sent.first());
        QCOMPARE(fields.value(QStringLiteral("subject")), QStringLiteral("Speed"));
        QCOMPARE(fields.value(QStringLiteral("message")), QStringLiteral("Great app"));
        QCOMPARE(textOf(item(QStringLiteral("feedbackMessage"))), QString());
        QCOMPARE(textOf(item(QStringLiteral("feedbackCounter"))), QStringLiteral("0/500"));

        // The topic still looks chosen, but the subject went with the success.
        QCOMPARE(feedback().chosenTopic(), QStringLiteral("Speed"));
        tapItem(QStringLiteral("feedbackMessage"));
        typeText(window, QStringLiteral("Again"));
        sendAndExpect(QStringLiteral("Validation Error"), QStringLiteral("Subject cannot be empty"));
    }

    // Validation in its order, then the panel's 429, HTML and 201 answers.
    void validationOrderAndThePanelsAnswers()
    {
        QQuickWindow *window = openPage();
        QVERIFY(window);
        tapItem(QStringLiteral("feedbackTopic4")); // "Other" again: no topic
        QCOMPARE(feedback().chosenTopic(), QString());
        QCOMPARE(vpn().feedbackSubject, QString());
        sendAndExpect(QStringLiteral("Validation Error"), QStringLiteral("Subject cannot be empty"));
        QCOMPARE(customSnackbar().color(), barColors::orange);
        shoot(QStringLiteral("feedback-validation-light.png"));

        tapItem(QStringLiteral("feedbackTopic0"));
        tapItem(QStringLiteral("feedbackMessage"));
        typeText(window, QStringLiteral("   "));
        sendAndExpect(QStringLiteral("Validation Error"), QStringLiteral("Message cannot be empty"));
        QVERIFY(m_world->panel.requestsTo("POST", QStringLiteral("feedback/store")).isEmpty());

        tapItem(QStringLiteral("feedbackMessage"));
        typeText(window, QStringLiteral("Nice colours"));
        m_world->panel.faults().script("POST", QStringLiteral("feedback/store"),
                                       {Fault::answer(429),
                                        Fault::answer(200, "<!DOCTYPE html><html>Maintenance</html>", "text/html")});
        sendAndExpect(QStringLiteral("Submission Failed"), QStringLiteral("Too many requests. Please try again later."));
        QCOMPARE(customSnackbar().color(), barColors::red);
        switchTheme();
        shoot(QStringLiteral("feedback-failed-dark.png"));
        sendAndExpect(QStringLiteral("Submission Failed"),
                      QStringLiteral("Unexpected server error. Please try again later."));
        QCOMPARE(vpn().feedbackMessage, QStringLiteral("   Nice colours"));
        sendAndExpect(QStringLiteral("Success"), QStringLiteral("Feedback submitted successfully"));
        QCOMPARE(m_world->panel.state().feedback().first().subject, QStringLiteral("App Design"));
        QCOMPARE(m_world->panel.state().feedback().first().message, QStringLiteral("Nice colours"));
    }

    // The button shows its white spinner while the panel is silent, and the
    // spinner goes when the request is given up (30 s on the clock).
    void busyButtonWhileThePanelIsSilent()
    {
        QQuickWindow *window = openPage();
        QVERIFY(window);
        m_world->panel.faults().always("POST", QStringLiteral("feedback/store"), Fault::hang());
        tapItem(QStringLiteral("feedbackMessage"));
        typeText(window, QStringLiteral("Hello"));
        tapItem(QStringLiteral("feedbackSend"));
        QTRY_VERIFY(item(QStringLiteral("feedbackSendSpinner")));
        QVERIFY(!item(QStringLiteral("feedbackSendLabel")));
        switchTheme();
        shoot(QStringLiteral("feedback-busy-dark.png"));
        QTRY_COMPARE(m_world->panel.requestsTo("POST", QStringLiteral("feedback/store")).size(), 1);
        // The guest refresh ticks every 10 s: its requests would still be out
        // when this test ends and come back to an account state that is gone.
        vpn().guestPollingTimer.reset();
        m_world->clock.advance(30s);
        QTRY_VERIFY(!vpn().isLoading);
        QVERIFY(item(QStringLiteral("feedbackSendLabel")));
        QVERIFY(!item(QStringLiteral("feedbackSendSpinner")));
        QCOMPARE(customSnackbar().title(), QStringLiteral("Error"));
        QCOMPARE(customSnackbar().text(), QStringLiteral("The request timed out after 30 s"));
    }

    // Tab walks back, faces, topics, message and send; Enter sends; Escape
    // closes the page. Reopening keeps the text and starts rating and topic afresh.
    void keyboardHabits()
    {
        QQuickWindow *window = openPage();
        QVERIFY(window);
        QCOMPARE(focusedName(), QStringLiteral("feedbackBack"));
        QStringList walked;
        for (int step = 0; step < 12; ++step) {
            QTest::keyClick(window, Qt::Key_Tab);
            walked.append(focusedName());
        }
        const QStringList expected{"feedbackFace0", "feedbackFace1", "feedbackFace2", "feedbackFace3",
                                   "feedbackFace4", "feedbackTopic0", "feedbackTopic1", "feedbackTopic2",
                                   "feedbackTopic3", "feedbackTopic4", "feedbackMessage", "feedbackSend"};
        QCOMPARE(walked, expected);
        shoot(QStringLiteral("feedback-focus-light.png"));
        // A screen reader name on every control.
        for (const QString &name : expected + QStringList{QStringLiteral("feedbackBack")}) {
            QAccessibleInterface *control = QAccessible::queryAccessibleInterface(item(name));
            QVERIFY2(control && !control->text(QAccessible::Name).isEmpty(), qPrintable(name));
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(item(QStringLiteral("feedbackFace4")))->text(QAccessible::Name),
                 QStringLiteral("Rate Excellent"));

        // In the message, Enter makes a new line; Tab does not type.
        QTest::keyClick(window, Qt::Key_Backtab);
        QCOMPARE(focusedName(), QStringLiteral("feedbackMessage"));
        typeText(window, QStringLiteral("Line one"));
        QTest::keyClick(window, Qt::Key_Return);
        typeText(window, QStringLiteral("two"));
        QCOMPARE(vpn().feedbackMessage, QStringLiteral("Line one\ntwo"));
        QCOMPARE(m_world->panel.requestsTo("POST", QStringLiteral("feedback/store")).size(), 0);

        // A pasted text past 500 characters is cut at the limit; more typing is refused.
        QGuiApplication::clipboard()->setText(QString(600, QLatin1Char('p')));
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(vpn().feedbackMessage.size(), 500);
        QCOMPARE(textOf(item(QStringLiteral("feedbackCounter"))), QStringLiteral("500/500"));
        typeText(window, QStringLiteral("more"));
        QCOMPARE(vpn().feedbackMessage.size(), 500);
        QVERIFY(vpn().feedbackMessage.startsWith(QStringLiteral("Line one\ntwo")));
        switchTheme();
        shoot(QStringLiteral("feedback-long-dark.png"));

        // Enter on a face sends (the form's main button).
        tapItem(QStringLiteral("feedbackFace2"));
        QCOMPARE(feedback().rating(), 2);
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("feedbackFace3"));
        const int before = customSnackbar().serial();
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(customSnackbar().serial() > before);
        QCOMPARE(customSnackbar().title(), QStringLiteral("Success"));

        // Escape closes the page; opening it again starts afresh but keeps
        // a message that was not sent.
        feedback().tapTopic(QStringLiteral("Bugs"));
        vpn().feedbackMessage = QStringLiteral("Kept for later");
        const int depth = appNavigatorKey().depth();
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(appNavigatorKey().depth(), depth - 1);
        QTRY_VERIFY(!findItem(window, QStringLiteral("feedbackScreen")));
        appNavigatorKey().push(QStringLiteral("FeedbackScreen"));
        QVERIFY(waitForScreen(QStringLiteral("feedbackScreen")));
        QCOMPARE(feedback().rating(), 4);
        QCOMPARE(feedback().chosenTopic(), QStringLiteral("Other"));
        QCOMPARE(textOf(item(QStringLiteral("feedbackMessage"))), QStringLiteral("Kept for later"));

        // The back button closes it as well.
        tapItem(QStringLiteral("feedbackBack"));
        QTRY_VERIFY(!findItem(window, QStringLiteral("feedbackScreen")));
        QCOMPARE(appNavigatorKey().depth(), depth - 1);
    }
};

QTEST_MAIN(TestFeedbackUi)
#include "test_feedback_ui.moc"
