// The notifications request of start-up against the development panel: a good
// list, answers that cannot be read, a panel that never answers (manual
// clock), and its place among the steps of init.
#include "account_flow_support.h"

#include "connection/vpn_provider.h"
#include "core/debug_log.h"
#include "panel/api_services.h"
#include "support/panel_fixture.h"
#include "support/queued_events.h"

#include <QSignalSpy>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using devpanel::Fault;
using namespace std::chrono_literals;

namespace {

// An account state that notes, at its guest refresh, whether the panel had
// already been asked for the notifications.
struct OrderWatchingAccount : AccountState {
    devpanel::DevPanel *panel = nullptr;
    std::optional<bool> notificationsAskedBeforeGuest;

    QCoro::Task<> getGuestUser() override
    {
        if (!notificationsAskedBeforeGuest)
            notificationsAskedBeforeGuest = !panel->requestsTo("GET", QStringLiteral("notifications")).isEmpty();
        co_return;
    }
    QCoro::Task<> getUser() override { co_return; }
    bool isGuest() const override { return false; }
};

bool anyLineStartsWith(const LogCapture &log, const QString &start)
{
    for (const QString &line : log.lines()) {
        if (line.startsWith(start))
            return true;
    }
    return false;
}

} // namespace

class TestNotifications : public QObject {
    Q_OBJECT

private slots:
    void goodListIsReadAndAnnounced()
    {
        PanelFixture world;
        world.signInAsGuest();
        world.panel.state().addNotification(QStringLiteral("Maintenance"), QStringLiteral("Tonight <b>02:00</b>"));
        LogCapture log;
        VpnProvider vpn;
        QSignalSpy notified(&vpn, &VpnProvider::changed);
        RUN_FLOW(vpn.getNotifications());

        const auto sent = world.panel.requestsTo("GET", QStringLiteral("notifications"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.first().header("Accept"), QByteArray("application/json"));
        QVERIFY(!sent.first().hasHeader("Authorization"));
        QVERIFY(!sent.first().hasHeader("App-Account-Token"));

        QVERIFY(log.contains(QStringLiteral("Response status: 200")));
        QVERIFY(anyLineStartsWith(log, QStringLiteral("Notifications data: {\"status\":true,\"notifications\":[")));
        QVERIFY(log.mentions(QStringLiteral("Maintenance")));
        QVERIFY(!log.mentions(QStringLiteral("Error fetching notifications")));
        QCOMPARE(notified.count(), 1);
    }

    void unreadableAnswersAreOnlyLogged_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("logStart");
        const QByteArray json = "application/json";
        const QString error = QStringLiteral("Error fetching notifications: ");
        QTest::newRow("HTML page with 200") << 200 << QByteArray("<!DOCTYPE html><html></html>")
                                            << QByteArray("text/html") << error;
        QTest::newRow("not JSON") << 200 << QByteArray("notifications: none") << QByteArray("text/plain") << error;
        QTest::newRow("empty body") << 200 << QByteArray(" ") << json << error;
        QTest::newRow("an array, not an object") << 200 << QByteArray("[]") << json << error;
        QTest::newRow("no notifications member") << 200 << QByteArray(R"({"status":true})") << json << error;
        QTest::newRow("an entry without id")
            << 200 << QByteArray(R"({"notifications":[{"title":"t","created_at":"2025-01-01T00:00:00Z"}]})") << json
            << error;
        QTest::newRow("an entry that is no object") << 200 << QByteArray(R"({"notifications":[1]})") << json << error;
        QTest::newRow("status 500") << 500 << QByteArray(R"({"message":"down"})") << json
                                    << QStringLiteral("Failed request: {\"message\":\"down\"}");
    }

    void unreadableAnswersAreOnlyLogged()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, logStart);
        PanelFixture world;
        ScreenWatch screen;
        world.panel.faults().always("GET", QStringLiteral("notifications"), Fault::answer(status, body, contentType));
        LogCapture log;
        VpnProvider vpn;
        QSignalSpy notified(&vpn, &VpnProvider::changed);
        RUN_FLOW(vpn.getNotifications());
        QVERIFY(log.contains(QStringLiteral("Response status: %1").arg(status)));
        QVERIFY2(anyLineStartsWith(log, logStart), qPrintable(log.lines().join(QLatin1Char('\n'))));
        QCOMPARE(notified.count(), 0);
        QCOMPARE(screen.barsShown(), 0);
    }

    void closedConnectionIsOnlyLogged()
    {
        PanelFixture world;
        world.panel.faults().always("*", QStringLiteral("notifications"), Fault::close());
        LogCapture log;
        VpnProvider vpn;
        RUN_FLOW(vpn.getNotifications());
        QVERIFY(anyLineStartsWith(log, QStringLiteral("Error fetching notifications: ")));
    }

    // Start-up waits for the request: a silent panel costs it 10 s on the
    // clock, not for ever.
    void silentPanelIsGivenUpAfterTenSeconds()
    {
        PanelFixture world;
        world.panel.faults().always("GET", QStringLiteral("notifications"), Fault::hang());
        LogCapture log;
        VpnProvider vpn;
        FlowRun run(vpn.getNotifications());
        QTRY_COMPARE(world.panel.requestsTo("GET", QStringLiteral("notifications")).size(), 1);
        world.clock.advance(9999ms);
        runQueuedEvents();
        QVERIFY(!run.finished());
        world.clock.advance(1ms);
        QTRY_VERIFY(run.finished());
        QVERIFY(log.contains(QStringLiteral("Error fetching notifications: The request timed out after 10 s")));
    }

    // init asks for the notifications after the automatic connection and
    // before the guest refresh, and goes on when they fail.
    void initAsksBetweenAutoConnectAndTheGuestRefresh_data()
    {
        QTest::addColumn<bool>("failing");
        QTest::newRow("panel answers") << false;
        QTest::newRow("panel answers with a page") << true;
    }

    void initAsksBetweenAutoConnectAndTheGuestRefresh()
    {
        QFETCH(bool, failing);
        PanelFixture world;
        world.signInAsGuest();
        ApiServices::resetFetchSpacing();
        if (failing)
            world.panel.faults().always("GET", QStringLiteral("notifications"),
                                        Fault::answer(502, "<html>Bad gateway</html>", "text/html"));
        LogCapture log;
        OrderWatchingAccount account;
        account.panel = &world.panel;
        VpnProvider vpn;
        vpn.setAccountState(&account);
        QObject splash;
        FlowRun run(vpn.init(&splash));
        QTRY_VERIFY(run.finished());
        QCOMPARE(account.notificationsAskedBeforeGuest, std::optional<bool>(true));
        const QStringList lines = log.lines();
        const qsizetype autoConnect = lines.indexOf(QStringLiteral("autoConnect: autoConnectOn=false"));
        const qsizetype status = lines.indexOf(failing ? QStringLiteral("Response status: 502")
                                                       : QStringLiteral("Response status: 200"));
        QVERIFY(autoConnect >= 0);
        QVERIFY(status > autoConnect);
        QVERIFY(!log.contains(QStringLiteral("init: notifications are not requested in this build")));
        vpn.dispose();
    }
};

QTEST_MAIN(TestNotifications)
#include "test_notifications.moc"
