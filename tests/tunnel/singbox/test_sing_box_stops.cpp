// SingBoxWindowsService stopping sing-box: through its handle, forcibly after
// a second, through the process table for one left by an earlier run; the
// start-up check, the re-sync with the table, and the log trimming.
#include "core/manual_clock.h"
#include "service_world.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

// A stand-in left running by an "earlier client": detached from this one.
qint64 leaveRunning(ServiceWorld &world)
{
    // The service passes this variable to the programs it starts; this one is not started by the
    // service, so it is set by hand.
    world.standIn.setVariable("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS", "true");
    const qint64 pid = world.standIn.startLeftover(acceptedConfig());
    // Waits until the table lists this process and no other, so that a test never looks before the
    // program is there. qFail() records the failure but does not leave this function, so the pid
    // is returned in either case.
    if (!SingboxStandIn::waitUntil([&] { return world.standIn.running() == std::vector<qint64>{pid}; }))
        QTest::qFail("the left-over stand-in did not start", __FILE__, __LINE__);
    return pid;
}

} // namespace

// Two ways of stopping are told apart by their log lines. A process this service started is ended
// through its handle; a left-over one is known by its pid at most, so it is ended through the
// process table.
class TestSingBoxStops : public QObject {
    Q_OBJECT

private slots:
    void ignoredTerminationIsForcedAfterOneSecond()
    {
        ServiceWorld world;
        world.standIn.setVariable("FAKE_SINGBOX_IGNORE_SIGTERM", "1");
        QVERIFY(world.start());
        QElapsedTimer elapsed;
        // Started after start() has returned, so the half second that a start takes is not counted
        // as part of the stop.
        elapsed.start();
        QVERIFY(world.stop());
        // Only a lower bound: the program must get its full second to end by itself, while a busy
        // machine may take longer.
        QVERIFY(elapsed.elapsed() >= 1000);
        QVERIFY(world.log.contains("⚠️  Timeout waiting for graceful shutdown, force killing..."));
        // The forced end is a signal, so there is no exit code and -1 is logged, where a program
        // that obeys the termination gives 0.
        QVERIFY(world.log.contains("✅ Process terminated via handle (exit code: -1)"));
        QVERIFY(world.log.contains("✅ Verified: sing-box is not running"));
        QVERIFY(world.standIn.running().empty());
        QCOMPARE(world.lastStatus(), QStringLiteral("disconnected"));
    }

    void leftoverIsFoundAtStartUpAndKilledOnTheNextStart()
    {
        ServiceWorld world;
        const qint64 leftover = leaveRunning(world);
        QVERIFY(leftover > 0);
        QCoro::waitFor(world.service.init());
        // init() takes the running program over as it is: a single "connected+", without a
        // "connecting" before it, since nothing is started.
        QCOMPARE(world.statuses, QStringList({"connected+"}));
        QVERIFY(world.service._isRunning);
        QCOMPARE(world.service.pid, std::optional<qint64>(leftover));
        QVERIFY(world.log.contains("⚠️  Detected sing-box already running on startup"));
        QVERIFY(world.log.contains(QStringLiteral("📍 Found existing PID: %1").arg(leftover)));
        QVERIFY(world.service.checkIsActuallyRunning());

        // Without this, the "connected+" from init() would still be in the list, and the check of
        // the last status could pass without the start having reported anything.
        world.statuses.clear();
        QVERIFY(world.start());
        QVERIFY(world.log.contains("⚠️  sing-box is already running, stopping it first..."));
        QVERIFY(world.log.contains("📍 Found sing-box process, terminating..."));
        QVERIFY(world.log.contains("✅ Successfully killed sing-box via the process table"));
        const std::vector<qint64> running = world.standIn.running();
        // One process with a different pid shows both halves: the left-over is gone and a new
        // program has taken its place.
        QCOMPARE(running.size(), 1u);
        QVERIFY(running.front() != leftover);
        QCOMPARE(world.service.pid, std::optional<qint64>(running.front()));
        QCOMPARE(world.lastStatus(), QStringLiteral("connected+"));
        QVERIFY(world.stop());
    }

    void leftoverFoundByTheProcessCheckOfAStartIsKilled()
    {
        ServiceWorld world;
        const qint64 leftover = leaveRunning(world);
        QVERIFY(world.start()); // no init: the service does not know of it
        // Another line than in the test above. There init() had set _isRunning and the start
        // stopped the program first; here the flag is unset and the start's look at the process
        // table finds it.
        QVERIFY(world.log.contains("⚠️  Found existing sing-box process, terminating..."));
        QVERIFY(world.log.contains("✅ Existing processes terminated"));
        const std::vector<qint64> running = world.standIn.running();
        QCOMPARE(running.size(), 1u);
        QVERIFY(running.front() != leftover);
        QVERIFY(world.stop());
    }

    void stopWithoutHandleUsesTheProcessTable()
    {
        ServiceWorld world;
        const qint64 leftover = leaveRunning(world);
        QCoro::waitFor(world.service.init());
        QVERIFY(world.stop());
        QVERIFY(world.log.contains("🔄 Attempting to kill via the process table..."));
        QVERIFY(world.log.contains("✅ Successfully killed sing-box via the process table"));
        QVERIFY(world.log.contains("✅ Verified: sing-box is not running"));
        QVERIFY(world.standIn.running().empty());
        // The pid is known from init(), so this is exactly the line the handle path would have
        // logged. Its absence shows that path was not taken.
        QVERIFY(!world.log.contains(QStringLiteral("🔪 Killing process via handle (PID: %1)...").arg(leftover)));
    }

    void stopWithNothingRunning()
    {
        ServiceWorld world;
        // Stopping with nothing to stop counts as success and goes through the same two statuses,
        // so a caller needs no check beforehand.
        QVERIFY(world.stop());
        QCOMPARE(world.statuses, QStringList({"disconnecting", "disconnected"}));
        QVERIFY(world.log.contains("✅ sing-box not found in process list (already stopped)"));
        QVERIFY(world.log.contains("✅ Verified: sing-box is not running"));
    }

    void vanishedProcessIsResynced()
    {
        ServiceWorld world;
        const qint64 leftover = leaveRunning(world);
        QCoro::waitFor(world.service.init());
        QVERIFY(world.service._isRunning);
        ::kill(static_cast<pid_t>(leftover), SIGKILL); // from outside the client
        // A killed process can stay in the table for a moment. Checking before it has gone could
        // still find it running.
        QVERIFY(SingboxStandIn::waitUntil([&] { return world.standIn.running().empty(); }));
        // This call does more than answer: it also corrects _isRunning and pid when the table
        // disagrees with them. It has to come before the checks below, since the left-over is no
        // child of the service and its end is not reported to it.
        QVERIFY(!world.service.checkIsActuallyRunning());
        QVERIFY(world.log.contains("🔄 State sync: _isRunning=true, actual=false"));
        QVERIFY(!world.service._isRunning);
        QVERIFY(!world.service.pid);
    }

    void unreadableProcessTable()
    {
        ServiceWorld world;
        // Points the table at a folder that does not exist, so reading it throws. Set before
        // init(), which is the first to read it.
        world.service.procRoot = world.standIn.folder.filePath("no-such-proc");
        QCoro::waitFor(world.service.init());
        QCOMPARE(world.statuses, QStringList({"disconnected"}));
        QVERIFY(world.log.mentions("❌ Error checking for existing process: cannot read the process table"));
        QVERIFY(!world.service.checkIsActuallyRunning());
        QVERIFY(world.log.mentions("❌ Error checking actual running status: "));
        // A start goes on without the check; the stop cannot verify and says so.
        QVERIFY(world.start());
        QVERIFY(world.log.mentions("⚠️  Error checking for existing processes: "));
        // Ending the program goes through the handle and needs no table; only the verification
        // afterwards does, so the stop still succeeds.
        QVERIFY(world.stop());
        QVERIFY(world.log.mentions("⚠️  Could not verify process status: "));
        QVERIFY(world.log.contains("✅ Process terminated via handle (exit code: 0)"));
    }

    void logsAreTrimmedEveryThirtySeconds()
    {
        // The clock is replaced before the service exists, so that the trimming timer set up by
        // init() runs on it. Declared first, it also outlives the service.
        ManualClock clock;
        ScopedClock scoped(clock);
        ServiceWorld world;
        QCoro::waitFor(world.service.init());
        for (int i = 0; i < 700; ++i)
            world.service._addLog(QStringLiteral("line %1").arg(i));
        // More than 700, because init() has logged lines of its own before these.
        QVERIFY(world.service.logs.size() > 700);
        QVERIFY(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] line 699$")).match(world.service.logs.last()).hasMatch());
        // At 29 seconds nothing may be trimmed yet; the one second after it reaches 30 and
        // triggers the trim.
        clock.advance(29s);
        QVERIFY(world.service.logs.size() > 700);
        clock.advance(1s);
        QCOMPARE(world.service.logs.size(), 500);
        QVERIFY(world.service.logs.last().endsWith(QStringLiteral("] line 699")));
        // The newest 500 lines are kept: 699 - 500 + 1 = 200 is the oldest one left, and the lines
        // logged by init() are gone with the first 200.
        QVERIFY(world.service.logs.first().endsWith(QStringLiteral("] line 200")));
    }
};

QTEST_GUILESS_MAIN(TestSingBoxStops)
#include "test_sing_box_stops.moc"
