// One-shot requests against the development panel: the three body kinds,
// exactly the caller's headers, any status handed back, no answer an error.
#include "panel/api_services.h"
#include "panel/one_shot.h"
#include "support/panel_fixture.h"
#include "support/queued_events.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using devpanel::Fault;
using namespace std::chrono_literals;

namespace {

// Sends single requests to an in-process development panel and checks both what the panel received
// and what the caller gets back. Requests are built by post() and handed to a Send, whose
// coroutine starts in the constructor and ends by filling either the response or the error. Tests
// wait on done() with QTRY_VERIFY, which keeps the event loop turning, and read the outcome
// afterwards. The PanelFixture is declared before the Send, so it is up when the request starts
// and is destroyed after it.
struct Send {
    std::optional<HttpResponse> response;
    std::optional<QString> error;
    QCoro::Task<> task;

    // Members are initialised in declaration order, so task must stay last: run() starts at once
    // and writes through this into response and error. For the same reason a Send must not be
    // moved while its request is open.
    explicit Send(OneShotRequest request) : task(run(this, std::move(request))) {}
    bool done() const { return response.has_value() || error.has_value(); }

    // The request is taken by value so the coroutine frame owns it across the co_await. Only
    // ApiError is recorded; an exception of another type leaves done() false and the waiting test
    // times out.
    static QCoro::Task<> run(Send *self, OneShotRequest request)
    {
        try {
            self->response = co_await sendOneShot(std::move(request));
        } catch (const ApiError &failure) {
            self->error = failure.message();
        }
    }
};

// Taking the type from the field lets callers pass MultipartFields, FormFields or a plain
// QByteArray.
OneShotRequest post(const QString &path, HeaderList headers, decltype(OneShotRequest::body) body)
{
    OneShotRequest request;
    request.method = "POST";
    request.url = ApiServices::panelUrl(path);
    request.headers = std::move(headers);
    request.body = std::move(body);
    return request;
}

} // namespace

class TestOneShot : public QObject {
    Q_OBJECT

private slots:
    void multipartFieldsArriveInOrder()
    {
        PanelFixture world;
        const QString token = world.signInAsGuest();
        HeaderList headers;
        headers.append({QByteArray("Authorization"), "Bearer " + token.toUtf8()});
        // The quotes, the umlaut, the CRLF and the ampersand are there to break careless escaping;
        // the panel must read back the same text.
        Send send(post(QStringLiteral("feedback/store"), headers,
                       MultipartFields{{{QStringLiteral("email"), QStringLiteral("anna@example.com")},
                                        {QStringLiteral("subject"), QStringLiteral("Zürich \"slow\"")},
                                        {QStringLiteral("message"), QStringLiteral("line one\r\nline two & more")}}}));
        QTRY_VERIFY(send.done());
        QCOMPARE(send.response.value().status, 201);
        QCOMPARE(world.panel.state().feedback().size(), 1);
        const auto entry = world.panel.state().feedback().first();
        QCOMPARE(entry.subject, QStringLiteral("Zürich \"slow\""));
        QCOMPARE(entry.message, QStringLiteral("line one\r\nline two & more"));

        const auto sent = world.panel.requestsTo("POST", QStringLiteral("feedback/store")).first();
        // The boundary is not fixed by the test, so only the part before it is compared.
        QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data; boundary="));
        const QByteArray body = sent.body;
        QVERIFY(body.indexOf("name=\"email\"") < body.indexOf("name=\"subject\""));
        QVERIFY(body.indexOf("name=\"subject\"") < body.indexOf("name=\"message\""));
    }

    void formFieldsAreEncodedInOrder()
    {
        PanelFixture world;
        Send send(post(QStringLiteral("login"), {{"Accept", "application/json"}},
                       FormFields{{QStringLiteral("email"), QStringLiteral("a+b@example.com")},
                                  {QStringLiteral("password"), QStringLiteral("p&ss=wörd")}}));
        QTRY_VERIFY(send.done());
        QVERIFY(send.response.has_value());
        const auto sent = world.panel.requestsTo("POST", QStringLiteral("login")).first();
        // A bare + would decode as a space, so it must go out as %2B. The & and = inside the
        // password become %26 and %3D, or they would split the field, and ö becomes its two UTF-8
        // bytes, %C3%B6.
        QCOMPARE(sent.body, QByteArray("email=a%2Bb%40example.com&password=p%26ss%3Dw%C3%B6rd"));
        // The caller gave only Accept, so this type comes from the body being FormFields.
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QVERIFY(!sent.hasHeader("Authorization"));
        QVERIFY(!sent.hasHeader("App-Account-Token"));
    }

    void jsonBodyIsSentUnchanged()
    {
        PanelFixture world;
        const QByteArray json = "{\"guest_email\":\"g@example.com\",\"guest_app_account_token\":\"t\"}";
        Send send(post(QStringLiteral("account/link"), {{"Content-Type", "application/json"}}, json));
        QTRY_VERIFY(send.done());
        const auto sent = world.panel.requestsTo("POST", QStringLiteral("account/link")).first();
        // Compared byte for byte: parsing and writing the JSON again could change key order or
        // spacing.
        QCOMPARE(sent.body, json);
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    }

    void anyStatusIsHandedBackWithItsText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("text");
        QTest::newRow("server error page") << 500 << QByteArray("<h1>Oops</h1>") << QByteArray("text/html")
                                           << "<h1>Oops</h1>";
        // é is the two bytes C3 A9 here; read as Latin-1 it would come out as two characters.
        QTest::newRow("json without charset is utf-8") << 422 << QStringLiteral("{\"m\":\"é\"}").toUtf8()
                                                       << QByteArray("application/json") << "{\"m\":\"é\"}";
        // é is the single byte E9 here, which is not valid UTF-8 on its own.
        QTest::newRow("text without charset is latin-1") << 200 << QStringLiteral("é").toLatin1()
                                                         << QByteArray("text/plain") << "é";
    }

    void anyStatusIsHandedBackWithItsText()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, text);
        PanelFixture world;
        world.panel.faults().script("POST", QStringLiteral("login"), {Fault::answer(status, body, contentType)});
        Send send(post(QStringLiteral("login"), {}, FormFields{}));
        QTRY_VERIFY(send.done());
        // A 500 or 422 is still an answer, so it must arrive as a response and not as an ApiError.
        QVERIFY(!send.error.has_value());
        QCOMPARE(send.response->status, status);
        QCOMPARE(send.response->text, text);
    }

    void noAnswerIsAnError()
    {
        PanelFixture world;
        world.panel.faults().always("POST", QStringLiteral("login"), Fault::close());
        Send send(post(QStringLiteral("login"), {}, FormFields{}));
        QTRY_VERIFY(send.done());
        QVERIFY(send.error.has_value());
        QVERIFY(!send.response.has_value());
    }

    // A panel that takes the request and never answers: the request ends as
    // a transport failure after 30 s on the clock, not a moment before.
    void answerThatNeverComesEndsAfterThirtySeconds()
    {
        PanelFixture world;
        world.panel.faults().always("POST", QStringLiteral("guest/user/create"), Fault::hang());
        Send send(post(QStringLiteral("guest/user/create"), {}, FormFields{}));
        // The clock moves only when the test advances it, so the request is first seen at the
        // panel before any time passes.
        QTRY_COMPARE(world.panel.requestsTo("POST", QStringLiteral("guest/user/create")).size(), 1);
        world.clock.advance(29999ms);
        // Lets a timeout that fired too early reach the Send; without it the next check could pass
        // merely because the event was still queued.
        runQueuedEvents();
        QVERIFY(!send.done());
        // 29999 ms plus 1 ms is exactly the 30 s limit.
        world.clock.advance(1ms);
        QTRY_VERIFY(send.done());
        QVERIFY(!send.response.has_value());
        QCOMPARE(*send.error, QStringLiteral("The request timed out after 30 s"));
        QCOMPARE(world.clock.pendingCount(), 0u);
    }

    void answerWithinTheLimitLeavesNoTimerBehind()
    {
        PanelFixture world;
        Send send(post(QStringLiteral("login"), {}, FormFields{}));
        QTRY_VERIFY(send.done());
        QVERIFY(send.response.has_value());
        // The timeout must be cancelled once the answer is in; otherwise it would still be counted
        // as pending here.
        QCOMPARE(world.clock.pendingCount(), 0u);
    }

    // Needs no panel: a hand-made response with status 200 shows that the text alone decides
    // whether decoding fails.
    void bodyThatIsNotJsonFailsToDecode()
    {
        HttpResponse response;
        response.status = 200;
        response.text = QStringLiteral("<html>");
        QVERIFY_THROWS_EXCEPTION(ApiError, decodeJsonBody(response));
        response.text = QStringLiteral("{\"status\":true}");
        QVERIFY(decodeJsonBody(response).at("status") == true);
    }
};

QTEST_GUILESS_MAIN(TestOneShot)
#include "test_one_shot.moc"
