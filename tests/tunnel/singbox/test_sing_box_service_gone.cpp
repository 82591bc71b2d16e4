// A SingBoxWindowsService (tests make their own, unlike the program's
// process-long one) that goes while a start settles or a stop waits for the
// exit: when the wait ends on the clock, the flow unwinds with OwnerGone and
// says nothing more, neither a log line nor a status.
#include "core/manual_clock.h"
#include "service_world.h"

#include <QTest>

#include <memory>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    bool ended = false;
    bool ownerGone = false;
    bool result = false;
};

QCoro::Task<> track(QCoro::Task<bool> task, std::shared_ptr<Outcome> outcome)
{
    try {
        outcome->result = co_await std::move(task);
    } catch (const OwnerGone &) {
        outcome->ownerGone = true;
    }
    outcome->ended = true;
}

std::shared_ptr<Outcome> run(QCoro::Task<bool> task)
{
    auto outcome = std::make_shared<Outcome>();
    [[maybe_unused]] auto running = track(std::move(task), outcome);
    return outcome;
}

} // namespace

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

        std::shared_ptr<Outcome> waiting = run(service->startWithJson(acceptedConfig()));
        // The start reads the process table on the clock, then launches.
        clock.advance(0ms);
        QVERIFY(SingboxStandIn::waitUntil([&] { return standIn.running().size() == 1; }));
        if (stopping) {
            clock.advance(500ms);
            QVERIFY(waiting->ended && waiting->result);
            QCOMPARE(statuses.last(), QStringLiteral("connected"));
            // The stand-in ignores the termination: the stop waits a second.
            waiting = run(service->stop());
            QCOMPARE(statuses.last(), QStringLiteral("disconnecting"));
        }
        QVERIFY(!waiting->ended);
        const QStringList said = statuses;
        log.clear();

        // Its process goes with it (the process-long service leaves it running).
        service.reset();
        QVERIFY(SingboxStandIn::waitUntil([&] { return standIn.running().empty(); }));
        clock.advance(1s);
        QVERIFY(waiting->ended);
        QVERIFY(waiting->ownerGone);
        QCOMPARE(statuses, said);
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestSingBoxServiceGone)
#include "test_sing_box_service_gone.moc"
