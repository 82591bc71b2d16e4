// The sing-box disconnect on the manual clock: the bounded wait for a
// terminal status, the stored connection removed, the suppression period.
#include "connection/connect_time.h"
#include "core/debug_log.h"
#include "support/quiet_world.h"
#include "support/queued_events.h"
#include "test_singbox_support.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

// A controller connected over the recording facade, its connection stored.
struct DisconnectWorld {
    QuietWorld quiet;
    RecordingSingbox facade;
    SingboxFlowProvider vpn{facade};
    LogCapture log;
    bool done = false;
    std::optional<QCoro::Task<>> running;
    SteadyTime startedAt;

    DisconnectWorld()
    {
        facade.status = QStringLiteral("started");
        vpn._vpnState = DuvuzEroStates::connected;
        Preferences::instance().setString(keys::connectTime, quiet.storedTimeAgo(1min));
        Preferences::instance().setString(keys::connectedProtocol, QStringLiteral("vless"));
    }

    void start()
    {
        startedAt = quiet.clock.steadyNow();
        running.emplace(testing::detail::track(vpn.disconnectSingbox(), &done));
    }
};

} // namespace

class TestSingboxDisconnect : public QObject {
    Q_OBJECT

private slots:
    void waitsForATerminalStatus_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("endsAfterMs");
        QTest::addColumn<bool>("timedOut");
        QTest::newRow("nothing reported") << "" << 5000 << true;
        QTest::newRow("stopped") << "stopped" << 0 << false;
        QTest::newRow("Disconnected in capitals") << "Disconnected" << 0 << false;
        QTest::newRow("invalid") << "invalid" << 0 << false;
        QTest::newRow("only connecting") << "connecting" << 5000 << true;
    }

    void waitsForATerminalStatus()
    {
        QFETCH(QString, record);
        QFETCH(int, endsAfterMs);
        QFETCH(bool, timedOut);
        DisconnectWorld world;
        world.start();
        QCOMPARE(world.vpn._vpnState, DuvuzEroStates::disconnecting);
        QVERIFY(world.vpn.isDisconnecting);
        QVERIFY(world.vpn._blockStartedEvents);
        // Removed before sing-box is even asked to stop.
        QVERIFY(!Preferences::instance().contains(keys::connectTime));
        QVERIFY(!Preferences::instance().contains(keys::connectedProtocol));
        QCOMPARE(world.facade.calls, QStringList({"disconnect"}));
        QVERIFY(world.facade.hasListener());

        if (!record.isEmpty())
            world.facade.emitRecord({{QStringLiteral("status"), record}});
        if (endsAfterMs > 0) {
            world.quiet.clock.advance(Millis(endsAfterMs - 1));
            runQueuedEvents();
            QVERIFY(!world.done);
            QCOMPARE(world.vpn._vpnState, DuvuzEroStates::disconnecting);
            world.quiet.clock.advance(1ms);
        }
        QTRY_VERIFY(world.done); // a reported status resumes the wait from the event loop
        QCOMPARE(world.log.contains("Disconnect timeout: did not observe terminal state from status stream"), timedOut);
        QVERIFY(world.log.contains("Singbox disconnected successfully"));
        QCOMPARE(world.vpn._vpnState, DuvuzEroStates::disconnected);
        QVERIFY(!world.vpn.isDisconnecting);
        QVERIFY(!world.facade.hasListener()); // the subscription ended with the wait
    }

    void suppressionPeriod_data()
    {
        QTest::addColumn<bool>("stopFails");
        QTest::newRow("disconnect completes") << false;
        QTest::newRow("disconnect fails") << true;
    }

    void suppressionPeriod()
    {
        QFETCH(bool, stopFails);
        DisconnectWorld world;
        world.facade.failDisconnect = stopFails;
        world.start();
        world.quiet.clock.advance(5s);
        QVERIFY(world.done);
        QCOMPARE(world.vpn._vpnState, DuvuzEroStates::disconnected);
        QCOMPARE(world.log.contains("Error disconnecting Singbox: stop refused"), stopFails);
        // The block on "started" reports stays either way, until the next connect.
        QVERIFY(world.vpn._blockStartedEvents);
        if (stopFails) {
            QVERIFY(!world.vpn.suppressUntil);
            return;
        }
        QCOMPARE(world.vpn.suppressUntil, std::optional<SteadyTime>(world.startedAt + 9s));

        // With the block lifted, automatic connection waits out the rest of the 9 s.
        world.vpn._blockStartedEvents = false;
        world.quiet.clock.advance(3999ms);
        QCoro::waitFor(world.vpn.autoConnect(ViewRef()));
        QVERIFY(world.log.contains("autoConnect: Blocked - still in suppression period"));
        world.log.clear();
        world.quiet.clock.advance(1ms);
        QCoro::waitFor(world.vpn.autoConnect(ViewRef()));
        QVERIFY(!world.log.mentions("suppression period"));
    }
};

QTEST_GUILESS_MAIN(TestSingboxDisconnect)
#include "test_singbox_disconnect.moc"
