// A SingBoxWindowsService (tests make their own, unlike the program's
// process-long one) that goes while a start settles or a stop waits for the
// exit: when the wait ends on the clock, the flow unwinds with OwnerGone and
// says nothing more, neither a log line nor a status.
#include "core/manual_clock.h"
#include "service_world.h"
#include "support/flow_run.h"

#include <QTest>

#include <memory>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

class TestSingBoxServiceGone : public QObject {
    Q_OBJECT

private slots:
    void serviceGoneWhileItWaits_data()
    {
        QTest::addColumn<bool>("stopping");
        // Had the service been there, the start would have said "connected",
        // the stop "Timeout waiting for graceful shutdown" and "disconnected".
        QTest::newRow("start settling") << false;
        QTest::newRow("stop waiting for the exit") << true;
    }

    void serviceGoneWhileItWaits()
    {
        QFETCH(bool, stopping);
        ManualClock clock;
        ScopedClock scopedClock(clock);
        SingboxStandIn standIn;
        standIn.setVariable("FAKE_SINGBOX_IGNORE_SIGTERM", "1");
        LogCapture log;
        QStringList statuses;
        auto service = std::make_unique<SingBoxWindowsService>();
        service->statusCallback = [&statuses](const QString &status, bool) { statuses.append(status); };

        auto waiting = std::make_unique<FlowRun<bool>>(service->startWithJson(acceptedConfig()));
        // The start reads the process table on the clock, then the program's
        // version (a run of its own), then launches.
        clock.advance(0ms);
        QVERIFY(SingboxStandIn::waitUntil([&] {
            return log.mentions(QStringLiteral("sing-box started successfully")) && standIn.running().size() == 1;
        }));
        if (stopping) {
            clock.advance(500ms);
            QVERIFY(waiting->finished() && waiting->result() == true);
            QCOMPARE(statuses.last(), QStringLiteral("connected"));
            // The stand-in ignores the termination: the stop waits a second.
            waiting = std::make_unique<FlowRun<bool>>(service->stop());
            QCOMPARE(statuses.last(), QStringLiteral("disconnecting"));
        }
        QVERIFY(!waiting->settled());
        const QStringList said = statuses;
        log.clear();

        // Its process goes with it (the process-long service leaves it running).
        service.reset();
        QVERIFY(SingboxStandIn::waitUntil([&] { return standIn.running().empty(); }));
        clock.advance(1s);
        QVERIFY(waiting->finished());
        QVERIFY(waiting->ownerGone());
        QCOMPARE(statuses, said);
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestSingBoxServiceGone)
#include "test_sing_box_service_gone.moc"
