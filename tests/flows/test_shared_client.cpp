// The shared client's handlers: credentials, redaction and errors.
#include "core/debug_log.h"
#include "panel/shared_client.h"
#include "support/panel_fixture.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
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
