// The catalogue fetch through the shared client, against the development panel.
#include "core/debug_log.h"
#include "panel/api_services.h"
#include "panel/shared_client.h"
#include "support/nested_json.h"
#include "support/panel_fixture.h"
#include "support/queued_events.h"
#include "support/round_trip.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using devpanel::Fault;

namespace {

// Runs a fetch and keeps its result for the test to wait on.
struct Fetch {
    // Unset while the fetch is running. Once set, an empty vector means the fetch ended without
    // servers, so tests wait on has_value() before they look at empty().
    std::optional<std::vector<Server>> result;
    // Declared after result because its initialiser already starts run(), which writes to result;
    // members are built in declaration order.
    QCoro::Task<> task;

    // The fetch starts inside the constructor, so faults and a LogCapture meant to see it must be
    // in place before. The running coroutine keeps this pointer, so a Fetch has to stay where it
    // was built until it finishes.
    explicit Fetch(QString family = QStringLiteral("vless_vmess")) : task(run(this, std::move(family))) {}

    // Takes the family by value so that the coroutine frame owns its copy; the constructor's
    // argument is gone once the constructor returns.
    static QCoro::Task<> run(Fetch *self, QString family)
    {
        self->result = co_await ApiServices::fetchServers(family);
    }
};

// Counts what has arrived at the panel, which can lag behind what the client has sent because the
// request crosses a real connection.
int requestsToServers(devpanel::DevPanel &panel)
{
    return static_cast<int>(panel.requestsTo("GET", QStringLiteral("servers")).size());
}

// How many catalogue requests the client sent: it logs each as it sends it.
int requestsSent(const LogCapture &log)
{
    return static_cast<int>(log.lines().filter(QStringLiteral("Fetching servers from URL: ")).size());
}

} // namespace

// Each test starts a Fetch against a development panel and checks three things: the result, the
// requests the panel received and the captured log. Network answers are awaited with the QTRY
// macros, while waits and timeouts move only through world.clock.advance(), so limits can be
// checked to the millisecond without real delays.
class TestFetchServers : public QObject {
    Q_OBJECT

private slots:
    // The spacing outlives a single test. Without this reset, a fetch that succeeded in one test
    // or data row would make the next one wait on a clock nobody advances.
    void init() { ApiServices::resetFetchSpacing(); }

    void guestFetchCarriesAppAccountTokenTwice()
    {
        PanelFixture world;
        const QString token = world.signInAsGuest();
        LogCapture log;
        Fetch fetch;
        QTRY_VERIFY(fetch.result.has_value());
        QVERIFY(!fetch.result->empty());

        const auto sent = world.panel.requestsTo("GET", QStringLiteral("servers"));
        // Compared before sent[0] is read, since a failed QCOMPARE leaves the function and so
        // prevents an out-of-range access.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].header("Authorization"), "Bearer " + token.toUtf8());
        QCOMPARE(sent[0].header("App-Account-Token"), token.toUtf8());
        QCOMPARE(sent[0].query.queryItemValue("platform"), QStringLiteral("windows"));
        QCOMPARE(sent[0].query.queryItemValue("protocol"), QStringLiteral("vless_vmess"));
        QVERIFY(log.contains(QStringLiteral("Fetching servers from URL: %1servers?platform=windows&protocol=vless_vmess")
                                 .arg(world.panel.baseUrl())));
        QVERIFY(log.mentions(QStringLiteral("[RESPONSE] 200 ")));
        // The token reaches the wire, never the log.
        QVERIFY(log.mentions(QStringLiteral("Authorization: <redacted>")));
        QVERIFY(!log.mentions(token));
        QVERIFY(!world.storeFileBytes().contains(token.toUtf8()));
    }

    void signedInFetchCarriesAccessTokenAsBearer()
    {
        PanelFixture world;
        const QString guestToken = world.signInAsGuest();
        // Setting this preference is all it takes to change the bearer. The guest token must still
        // travel in its own header, so the two headers now differ.
        world.preferences->setString(QStringLiteral("token"), QStringLiteral("access-token-123"));
        Fetch fetch;
        QTRY_VERIFY(fetch.result.has_value());
        const auto sent = world.panel.requestsTo("GET", QStringLiteral("servers"));
        // value(0) gives a default entry when the list is empty, so a missing request fails the
        // comparison instead of reading past the end.
        QCOMPARE(sent.value(0).header("Authorization"), QByteArray("Bearer access-token-123"));
        QCOMPARE(sent.value(0).header("App-Account-Token"), guestToken.toUtf8());
    }

    void secondFetchWaitsForTheSpacing()
    {
        PanelFixture world;
        world.signInAsGuest();
        Fetch first;
        // The first fetch has to finish before the clock moves, because a successful end is what
        // starts the spacing.
        QTRY_VERIFY(first.result.has_value());

        // Three of the ten seconds pass here, which leaves the 7000 ms expected in the log line
        // below.
        world.clock.advance(3s);
        LogCapture log;
        Fetch second;
        // Checked without waiting: the line is written before the Fetch constructor returns.
        QVERIFY(log.contains(QStringLiteral("Rate limiting: waiting 7000ms before fetch")));
        // One millisecond short of the wait: 6999 of 7000 ms. The log shows at once that nothing
        // was sent; the panel's count needs the round trip first.
        world.clock.advance(6999ms);
        QCOMPARE(requestsSent(log), 0);
        QVERIFY(roundTrip(world.panel.baseUrl())); // a request that went out too early has arrived by now
        QCOMPARE(requestsToServers(world.panel), 1);
        world.clock.advance(1ms);
        QTRY_VERIFY(second.result.has_value());
        QCOMPARE(requestsToServers(world.panel), 2);
        QVERIFY(!second.result->empty());
    }

    void failedFetchLeavesNoSpacing()
    {
        PanelFixture world;
        world.signInAsGuest();
        // One scripted fault covers one request, so the second fetch gets the panel's normal
        // answer.
        world.panel.faults().script("GET", QStringLiteral("servers"), {Fault::answer(500)});
        LogCapture log;
        Fetch first;
        QTRY_VERIFY(first.result.has_value());
        QVERIFY(first.result->empty());
        QVERIFY(log.mentions(QStringLiteral("ApiServices.fetchServers error: ")));
        QVERIFY(!log.mentions(QStringLiteral("Rate limited")));

        Fetch second; // not delayed: nothing succeeded yet
        QVERIFY(!log.mentions(QStringLiteral("Rate limiting")));
        QTRY_VERIFY(second.result.has_value());
        QVERIFY(!second.result->empty());
    }

    void rateLimitedThreeTimesThenServed_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<bool>("served");
        // Both rows make four requests. With three refusals the fourth request is served; with
        // four it is refused too, and no further wait follows.
        QTest::newRow("three 429s, then the catalogue") << 3 << true;
        QTest::newRow("four 429s, empty after three waits") << 4 << false;
    }

    void rateLimitedThreeTimesThenServed()
    {
        QFETCH(int, refusals);
        QFETCH(bool, served);
        PanelFixture world;
        world.signInAsGuest();
        world.panel.faults().script("GET", QStringLiteral("servers"), QList<Fault>(refusals, Fault::answer(429)));
        LogCapture log;
        Fetch fetch;
        const QList<int> waits{5, 10, 15};
        // Each pass handles one refusal. In the first, the client announces 5 s, the clock moves
        // 4999 ms with still one request counted, and the last millisecond releases the second
        // request.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            const QString line = QStringLiteral("Rate limited (429). Retrying in %1s... (attempt %2/3)")
                                     .arg(waits[attempt - 1])
                                     .arg(attempt);
            // The 429 arrives over the network, so the clock may move only after this line shows
            // that the client has begun its wait.
            QTRY_VERIFY2(log.contains(line), qPrintable(line));
            world.clock.advance(std::chrono::seconds(waits[attempt - 1]) - 1ms);
            QCOMPARE(requestsSent(log), attempt);
            QVERIFY(roundTrip(world.panel.baseUrl()));
            QCOMPARE(requestsToServers(world.panel), attempt);
            world.clock.advance(1ms);
        }
        QTRY_VERIFY(fetch.result.has_value());
        // One original request and three retries, whether or not the last one was served.
        QCOMPARE(requestsToServers(world.panel), 4);
        QCOMPARE(!fetch.result->empty(), served);
        QCOMPARE(log.mentions(QStringLiteral("ApiServices.fetchServers error: ")), !served);
        QVERIFY(!log.mentions(QStringLiteral("attempt 4/3")));
    }

    void badAnswersEndInEmptyCatalogue_data()
    {
        // 0 scripts the answer from the status, body and type columns; 1 closes the connection and
        // leaves those columns unused.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("errorLines");
        const QByteArray json("application/json");
        QTest::newRow("html error page") << 0 << 200 << QByteArray("<html><body>Bad gateway</body></html>") << QByteArray("text/html") << 1;
        QTest::newRow("json that does not parse") << 0 << 200 << QByteArray("{\"status\": tru") << json << 1;
        QTest::newRow("array body") << 0 << 200 << QByteArray("[1,2]") << json << 1;
        // The text "true" is accepted as a status, so this is a valid catalogue that happens to be
        // empty, and no error is logged.
        QTest::newRow("status text true") << 0 << 200 << QByteArray(R"({"status":"true","servers":[]})") << json << 0;
        // One malformed id discards the whole catalogue, including the valid server before it.
        QTest::newRow("second server id as text") << 0 << 200
            << QByteArray(R"({"status":true,"servers":[{"id":1},{"id":"7"}]})") << json << 1;
        QTest::newRow("unauthorised") << 0 << 401 << QByteArray(R"({"message":"Unauthenticated."})") << json << 1;
        QTest::newRow("connection closed") << 1 << 0 << QByteArray() << QByteArray() << 1;
        // Bodies nested deeper than the parse allows are not JSON to the client.
        QTest::newRow("30,000 nested arrays") << 0 << 200 << nestedArrays(30000) << json << 1;
        // The arrays alone reach maxJsonDepth; the outer object, the server list and the server
        // object around them push the body past it.
        QTest::newRow("server with a member nested too deep") << 0 << 200
            << R"({"status":true,"servers":[{"id":1,"extra":)" + nestedArrays(maxJsonDepth) + "}]}" << json << 1;
        QTest::newRow("error answer nested 30,000 deep") << 0 << 500 << nestedErrorsBody(30000) << json << 1;
    }

    void badAnswersEndInEmptyCatalogue()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, errorLines);
        PanelFixture world;
        LogCapture log;
        world.signInAsGuest();
        // Qt resends a request once when the connection closed unanswered: close every time.
        if (kind == 1)
            world.panel.faults().always("GET", QStringLiteral("servers"), Fault::close());
        else
            world.panel.faults().script("GET", QStringLiteral("servers"), {Fault::answer(status, body, contentType)});
        Fetch fetch;
        QTRY_VERIFY(fetch.result.has_value());
        QVERIFY(fetch.result->empty());
        // At least one rather than exactly one, because the closed connection may bring Qt's
        // resend.
        QCOMPARE(requestsToServers(world.panel) >= 1, true);
        QVERIFY(!log.mentions(QStringLiteral("Rate limited")));
        const QStringList errors = log.lines().filter(QStringLiteral("ApiServices.fetchServers error: "));
        QCOMPARE(errors.size(), errorLines);
        // An answer that could not be read is logged by its size, never in full.
        for (const QString &line : log.lines())
            QVERIFY2(line.size() < 2000, qPrintable(line.left(200)));
    }

    void panelThatNeverAnswersTimesOutAfterTenSeconds()
    {
        PanelFixture world;
        world.signInAsGuest();
        world.panel.faults().script("GET", QStringLiteral("servers"), {Fault::hang()});
        LogCapture log;
        Fetch fetch;
        // The request must have reached the panel before time moves, so that the ten seconds are
        // counted on a request already under way.
        QTRY_COMPARE(requestsToServers(world.panel), 1);
        world.clock.advance(9999ms);
        // Lets anything woken by the advance run, so a timeout that fired too early would show in
        // the next check.
        runQueuedEvents();
        QVERIFY(!fetch.result.has_value());
        world.clock.advance(1ms);
        QTRY_VERIFY(fetch.result.has_value());
        QVERIFY(fetch.result->empty());
        QVERIFY(log.mentions(QStringLiteral("[ERROR] The request timed out after 10 s")));
    }
};

// No widgets or windows are used here, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestFetchServers)
#include "test_fetch_servers.moc"
