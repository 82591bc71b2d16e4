// The shared client's handlers: credentials, redaction and errors.
#include "core/debug_log.h"
#include "panel/network.h"
#include "panel/shared_client.h"
#include "support/network_idle.h"
#include "support/panel_fixture.h"

#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using devpanel::Fault;

namespace {

struct Get {
    std::optional<HttpResponse> response;
    std::optional<QString> error;
    QCoro::Task<> task;

    Get(QUrl url, RequestOptions options = {}, HeaderList headers = {})
        : task(run(this, std::move(url), options, std::move(headers)))
    {
    }
    bool done() const { return response.has_value() || error.has_value(); }

    static QCoro::Task<> run(Get *self, QUrl url, RequestOptions options, HeaderList headers)
    {
        try {
            self->response = co_await sharedClient().get(url, headers, options);
        } catch (const ApiError &failure) {
            self->error = failure.message();
        }
    }
};

// The client's one open request.
QNetworkReply *openReply()
{
    QNetworkReply *open = nullptr;
    for (QNetworkReply *reply : networkAccess().findChildren<QNetworkReply *>()) {
        if (!reply->isFinished())
            open = reply;
    }
    return open;
}

} // namespace

class TestSharedClient : public QObject {
    Q_OBJECT

private slots:
    void sensitiveRequestLogsNoHeadersAndNoBodies()
    {
        PanelFixture world;
        const QString token = world.signInAsGuest();
        LogCapture log;
        Get get(QUrl(world.panel.baseUrl() + "servers?platform=windows&protocol=vless_vmess"), {.sensitive = true},
                {{"Authorization", "Bearer " + token.toUtf8()}});
        QTRY_VERIFY(get.done());
        QVERIFY(get.response.has_value());
        QCOMPARE(log.lines(), (QStringList{
                                  QStringLiteral("[REQUEST] GET %1servers?platform=windows&protocol=vless_vmess")
                                      .arg(world.panel.baseUrl()),
                                  QStringLiteral("[RESPONSE] 200 <redacted>"),
                              }));
    }

    void sensitiveErrorLogsNoBody()
    {
        PanelFixture world;
        world.signInAsGuest();
        world.panel.faults().script("GET", QStringLiteral("residential-ip/*/credentials"),
                                    {Fault::answer(500, R"({"password":"hunter2"})")});
        LogCapture log;
        Get get(QUrl(world.panel.baseUrl() + "residential-ip/3/credentials"), {.sensitive = true});
        QTRY_VERIFY(get.done());
        QVERIFY(get.error.has_value());
        QVERIFY(log.mentions(QStringLiteral("[ERROR] The request returned status 500")));
        QVERIFY(!log.mentions(QStringLiteral("Error Response")));
        QVERIFY(!log.mentions(QStringLiteral("hunter2")));
    }

    void plainErrorLogsRedactedBody()
    {
        PanelFixture world;
        world.signInAsGuest();
        world.panel.faults().script("GET", QStringLiteral("servers"),
                                    {Fault::answer(422, R"({"message":"bad","password":"hunter2"})")});
        LogCapture log;
        Get get(QUrl(world.panel.baseUrl() + "servers"));
        QTRY_VERIFY(get.done());
        QCOMPARE(get.error.value_or(QString()).contains("422"), true);
        QVERIFY(log.contains(QStringLiteral(R"(Error Response: {"message":"bad","password":"<redacted>"})")));
    }

    void appAccountTokenOnlyForPanelUrls()
    {
        PanelFixture world;
        const QString token = world.signInAsGuest();
        // The node management listener is another origin than the panel API base.
        Get outside(QUrl(world.panel.nodeServiceUrl() + "/api/openvpn/clients/x"));
        QTRY_VERIFY(outside.done());
        const auto nodeRequests = world.panel.requestsTo("*", QStringLiteral("*"));
        bool sawOutside = false;
        for (const auto &request : world.panel.requests()) {
            if (request.toNodeService) {
                sawOutside = true;
                QVERIFY(!request.hasHeader("App-Account-Token"));
            }
        }
        QVERIFY(sawOutside);

        Get inside(QUrl(world.panel.baseUrl() + "servers"));
        QTRY_VERIFY(inside.done());
        QCOMPARE(world.panel.requests().last().header("App-Account-Token"), token.toUtf8());
        QCOMPARE(world.panel.requests().last().header("Accept"), QByteArray("application/json"));
    }

    // Every byte restarts the receive time-out, so a panel that drips its
    // answer is cut off by the overall limit: 30 s on the clock.
    void drippingAnswerEndsAtTheOverallLimit()
    {
        PanelFixture world;
        world.signInAsGuest();
        world.panel.faults().always("GET", QStringLiteral("servers"), Fault::drip(5));
        const QString url = world.panel.baseUrl() + "servers";
        LogCapture log;
        Get get{QUrl(url)};
        // A request still open when the test fails ends while `get` lives.
        const auto endRequests = qScopeGuard([] { endOpenRequests(); });
        QNetworkReply *reply = openReply();
        QVERIFY(reply);
        // Counted after the client's own handler has seen each piece.
        int pieces = 0;
        connect(reply, &QNetworkReply::readyRead, reply, [&pieces] { ++pieces; });
        for (int second = 0; second < SharedClient::limitSeconds; second += 5) {
            const int before = pieces;
            QVERIFY(QTest::qWaitFor([&] { return pieces > before || get.done(); }, 10000));
            QVERIFY2(!get.done(), qPrintable(QStringLiteral("ended after %1 s: %2").arg(second).arg(get.error.value_or("an answer"))));
            world.clock.advance(5s);
        }
        QVERIFY(QTest::qWaitFor([&] { return get.done(); }, 10000));
        QCOMPARE(get.error.value_or(QString()), QStringLiteral("The request timed out after 30 s: ") + url);
        QVERIFY(log.contains(QStringLiteral("[ERROR] The request timed out after 30 s: ") + url));
    }

    // An answer past the bound (32 MiB) fails the request and is read no further.
    void answerSizeIsBounded_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exactly the bound") << SharedClient::maxBodyBytes << true;
        QTest::newRow("one byte more") << SharedClient::maxBodyBytes + 1 << false;
        QTest::newRow("twice the bound") << 2 * SharedClient::maxBodyBytes << false;
    }

    void answerSizeIsBounded()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        // Outlives the panel, which reports connections it closes as it stops.
        QStringList traffic;
        PanelFixture world;
        world.signInAsGuest();
        world.panel.faults().always("GET", QStringLiteral("servers"), Fault::oversize(size));
        world.panel.setTrafficLogger([&traffic](const QString &line) { traffic.append(line); });
        const QString url = world.panel.baseUrl() + "servers";
        LogCapture log;
        Get get{QUrl(url)};
        QVERIFY(QTest::qWaitFor([&] { return get.done(); }, 60000));
        if (accepted) {
            QVERIFY2(get.response.has_value(), qPrintable(get.error.value_or(QString())));
            QCOMPARE(get.response->text.size(), size);
            return;
        }
        const QString error = QStringLiteral("The answer is larger than 32 MiB: ") + url;
        QCOMPARE(get.error.value_or(QString()), error);
        QVERIFY(log.contains(QStringLiteral("[ERROR] ") + error));
        // Far past the bound, the request failed long before the panel
        // could have sent the rest: the answer was not read to its end.
        if (size >= 2 * SharedClient::maxBodyBytes)
            QVERIFY2(traffic.filter(QStringLiteral("answer complete")).isEmpty(), qPrintable(traffic.join(u'\n')));
    }

    void noConnectionIsAnError()
    {
        PanelFixture world;
        const QString url = world.panel.baseUrl() + "servers";
        world.panel.stop();
        LogCapture log;
        Get get{QUrl(url)};
        QTRY_VERIFY(get.done());
        QVERIFY(get.error.has_value());
        QVERIFY(log.mentions(QStringLiteral("[ERROR] ")));
    }
};

QTEST_GUILESS_MAIN(TestSharedClient)
#include "test_shared_client.moc"
