// NetworkSingbox over a real service and the stand-in: connect and
// disconnect, the guards against overlapping calls, init once, the status.
#include "service_world.h"
#include "tunnel/network_singbox.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

// A QCoro task runs at once up to its first suspension, so part of the connect has happened when
// this returns. The configuration is taken by value because the coroutine outlives the call; the
// facade and both result variables must stay alive until `done` is set. An exception becomes text,
// so `done` is set after a failed connect too.
QCoro::Task<> connectInto(NetworkSingbox *facade, QString config, QString *failure, bool *done)
{
    try {
        co_await facade->connect(config);
    } catch (const std::exception &error) {
        *failure = QString::fromUtf8(error.what());
    }
    *done = true;
}

QCoro::Task<> disconnectInto(NetworkSingbox *facade, bool *done)
{
    co_await facade->disconnect();
    *done = true;
}

// The base, with the service and its recording callback, is built before the facade that refers to
// the service, and destroyed after it.
struct FacadeWorld : ServiceWorld {
    NetworkSingbox facade{service};

    QString status() { return QCoro::waitFor(facade.getVPNStatus()); }
    // Runs connect to its end; the failure text, empty when it started.
    QString connect(const QString &config = acceptedConfig())
    {
        // Stays empty as well when the facade drops the call or gives it up, as
        // overlappingCallsAreHeldApart shows. A test that has to tell these from a start must look
        // at the log or the status.
        QString failure;
        bool done = false;
        auto task = connectInto(&facade, config, &failure, &done);
        // A wait that runs out is returned as a failure text, so a comparison with the empty
        // string fails and says why.
        if (!SingboxStandIn::waitUntil([&] { return done; }))
            return QStringLiteral("connect did not end");
        return failure;
    }
};

} // namespace

class TestNetworkSingbox : public QObject {
    Q_OBJECT

private slots:
    void connectsWithReindentedConfigurationAndDisconnects()
    {
        FacadeWorld world;
        QCOMPARE(world.status(), QStringLiteral("stopped"));
        QCOMPARE(world.connect(), QString());
        QVERIFY(world.log.contains("Connecting using Windows SingBox..."));
        QVERIFY(world.log.contains("Windows VPN connected successfully"));
        // The flag has to be down again after the connect, since a connect that finds it set is
        // ignored.
        QVERIFY(!world.facade.isConnecting);
        QCOMPARE(world.status(), QStringLiteral("started"));
        const Json record = world.startRecord();
        QCOMPARE(jsonText(record["config"]), NetworkSingbox::_formatJson(acceptedConfig()));
        // The comparison above would hold even if _formatJson changed nothing. This one pins the
        // layout: a top-level key on a line of its own, indented by two spaces.
        QVERIFY(jsonText(record["config"]).contains(QStringLiteral("\n  \"inbounds\": [")));

        QCoro::waitFor(world.facade.disconnect());
        QVERIFY(world.log.contains("Windows VPN stopped successfully"));
        QVERIFY(!world.facade.isDisconnecting);
        QCOMPARE(world.status(), QStringLiteral("stopped"));
    }

    // The caller gets the bare message, the log has it with a prefix, and the service reports
    // "error". isConnecting must be cleared on this path too, or later connects would be ignored.
    void failedStartIsAnError()
    {
        FacadeWorld world;
        QCOMPARE(world.connect(QStringLiteral("not json")), QStringLiteral("Failed to start Windows SingBox"));
        QVERIFY(world.log.contains("Error connecting: Failed to start Windows SingBox"));
        QVERIFY(!world.facade.isConnecting);
        QCOMPARE(world.lastStatus(), QStringLiteral("error"));
    }

    void overlappingCallsAreHeldApart()
    {
        FacadeWorld world;
        // A second connect while the first runs is dropped.
        QString firstFailure;
        bool firstDone = false;
        // Not waited for, so it is still under way when the next call comes; the flag is already
        // set before any event loop has run.
        auto first = connectInto(&world.facade, acceptedConfig(), &firstFailure, &firstDone);
        QVERIFY(world.facade.isConnecting);
        QCOMPARE(world.connect(), QString());
        QVERIFY(world.log.contains("Connection already in progress, ignoring..."));
        // The dropped call returned without a failure, so only the single log line shows that it
        // started nothing.
        QCOMPARE(world.log.count("Connecting using Windows SingBox..."), 1);

        // A disconnect during the connect waits 100 ms once, then goes on.
        bool disconnected = false;
        auto stop = disconnectInto(&world.facade, &disconnected);
        QVERIFY(SingboxStandIn::waitUntil([&] { return firstDone && disconnected; }));
        QVERIFY(world.standIn.running().empty());

        // A connect during a slow disconnect waits 100 ms once, then gives up.
        world.standIn.setVariable("FAKE_SINGBOX_IGNORE_SIGTERM", "1");
        // The variable is set before this start, so that the new process has it and outlasts the
        // 100 ms a waiting connect allows.
        QCOMPARE(world.connect(), QString());
        // Still true from the first disconnect; without the reset the last wait would end at once.
        disconnected = false;
        auto slowStop = disconnectInto(&world.facade, &disconnected);
        QVERIFY(world.facade.isDisconnecting);
        QCOMPARE(world.connect(), QString());
        QVERIFY(world.log.contains("Disconnection in progress, waiting..."));
        QVERIFY(world.log.contains("Still disconnecting, aborting connection attempt"));
        // The slow stop must end inside the test: its coroutine still uses the facade and writes
        // to `disconnected`.
        QVERIFY(SingboxStandIn::waitUntil([&] { return disconnected; }));
        QVERIFY(world.standIn.running().empty());
    }

    void initStartsTheServiceOnce()
    {
        FacadeWorld world;
        world.facade.init();
        world.facade.init();
        QVERIFY(world.facade.isInitialized);
        QCOMPARE(world.log.count("Initializing Singbox for Windows..."), 1);
        QCOMPARE(world.log.count("Windows SingBox service initialized"), 1);
        QVERIFY(world.log.contains("Windows Singbox initialized."));
        // Compares the whole list, so a second "disconnected" from the repeated init would fail
        // here.
        QCOMPARE(world.statuses, QStringList({"disconnected"}));
    }

    // Follows one connect and disconnect through both ways of listening, then a second round after
    // the stream's subscriber has left.
    void statusCallbackAndStream()
    {
        FacadeWorld world;
        QStringList seen;
        world.facade.setStatusCallback([&](const QString &status, bool) { seen.append(status); });
        QStringList records;
        // Writes a record the way ServiceWorld writes a status: "connected" with its flag set
        // becomes "connected+".
        auto unsubscribe = world.facade.onStatusChanged([&](const NetworkSingbox::StatusRecord &record) {
            records.append(record.value(QStringLiteral("status")).toString()
                           + (record.value(QStringLiteral("connected")).toBool() ? QStringLiteral("+") : QString()));
        });
        QCOMPARE(world.connect(), QString());
        QCoro::waitFor(world.facade.disconnect());
        // Only the ends are fixed; the reports between them are left open.
        QCOMPARE(seen.first(), QStringLiteral("connecting"));
        QCOMPARE(seen.last(), QStringLiteral("disconnected"));
        // The stream carries every report the callback got, the flag with it.
        QCOMPARE(records.size(), seen.size());
        QVERIFY(records.contains(QStringLiteral("connected+")));
        QCOMPARE(records.last(), QStringLiteral("disconnected"));

        // Unsubscribed, it hears no more.
        unsubscribe();
        // The second round would bring reports again, as the first did, so an unchanged count
        // shows that the subscription is gone.
        const qsizetype heard = records.size();
        QCOMPARE(world.connect(), QString());
        QCoro::waitFor(world.facade.disconnect());
        QCOMPARE(records.size(), heard);
    }
};

QTEST_GUILESS_MAIN(TestNetworkSingbox)
#include "test_network_singbox.moc"
