/*
 * Runs coroutines and timers on a hand-moved clock, so minutes of waiting finish at once and each
 * wake-up falls on an exact millisecond. The small coroutines sleep on Clock::instance(), so
 * manual-time tests that use them put a ScopedClock in place first, while those that only schedule
 * actions or build a Timer hand the ManualClock over directly. advance() runs the work that falls
 * due before it returns, so a check can follow on the next line without an event loop. The last
 * test alone sleeps on the real clock and has to spin the loop.
 */
#include "core/async.h"
#include "core/manual_clock.h"

#include <QTest>

using namespace duvuzero;
using namespace std::chrono_literals;

namespace {

// The delay and the mark are copied into the coroutine frame, but the list is held by reference
// and must outlive the task. The tests declare the list before the task for that reason.
QCoro::Task<> sleepThenMark(Millis delay, QStringList &marks, QString mark)
{
    co_await Clock::instance().sleep(delay);
    marks.append(mark);
}

QCoro::Task<int> answerAfter(Millis delay, int answer)
{
    co_await Clock::instance().sleep(delay);
    co_return answer;
}

// It fails only after the sleep, so the exception comes out of a resumed coroutine and not out of
// the call that created the task.
QCoro::Task<int> failAfter(Millis delay)
{
    co_await Clock::instance().sleep(delay);
    throw std::runtime_error("boom");
}

} // namespace

class TestClock : public QObject {
    Q_OBJECT

private slots:
    void fiveMinuteSleepFinishesOnAdvance()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        QStringList marks;
        const WallTime start = clock.now();
        // A QCoro task starts at once and runs to its first suspension, so the sleep is already
        // registered when the clock first moves.
        auto task = sleepThenMark(5min, marks, "done");
        // Stops at 299999 ms, one short of the due time; the next step reaches 300000 ms exactly,
        // which must count as due.
        clock.advance(5min - 1ms);
        QVERIFY(marks.isEmpty());
        clock.advance(1ms);
        QCOMPARE(marks, QStringList{"done"});
        QCOMPARE(clock.now() - start, std::chrono::system_clock::duration(5min));
    }

    void sleepersResumeInDueOrder()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        QStringList marks;
        // The longest sleep is started first, so start order alone would give the wrong list.
        // Equal due times fall back to the order of scheduling.
        auto late = sleepThenMark(3000ms, marks, "late");
        auto early = sleepThenMark(1000ms, marks, "early");
        auto same = sleepThenMark(1000ms, marks, "same-time, scheduled second");
        clock.advance(10s);
        QCOMPARE(marks, (QStringList{"early", "same-time, scheduled second", "late"}));
    }

    void actionsSeeTheirOwnDueTime()
    {
        ManualClock clock;
        const SteadyTime start = clock.steadyNow();
        QList<long long> seen;
        clock.schedule(700ms, [&] { seen.append(wholeMillis(start, clock.steadyNow())); });
        // The nested action is due at 200 + 100 = 300 ms. It reads 300 and not 1000, because the
        // clock stands at each action's due time while that action runs.
        clock.schedule(200ms, [&] {
            seen.append(wholeMillis(start, clock.steadyNow()));
            // Scheduled from inside an action, still due within this advance.
            clock.schedule(100ms, [&] { seen.append(wholeMillis(start, clock.steadyNow())); });
        });
        clock.advance(1s);
        QCOMPARE(seen, (QList<long long>{200, 300, 700}));
        // After the last action at 700 ms the clock still moves on to the end of the requested
        // second.
        QCOMPARE(wholeMillis(start, clock.steadyNow()), 1000);
    }

    void cancelledActionNeverRuns()
    {
        ManualClock clock;
        bool ran = false;
        const auto id = clock.schedule(10ms, [&] { ran = true; });
        clock.cancel(id);
        clock.advance(1s);
        QVERIFY(!ran);
        QCOMPARE(clock.pendingCount(), size_t(0));
    }

    void periodicTimerTicksUntilCancelled()
    {
        ManualClock clock;
        int ticks = 0;
        Timer timer(clock, 1000ms, Timer::Kind::Periodic, [&] { ++ticks; });
        // Ticks fall at 1000, 2000 and 3000 ms; the remaining 500 ms must not round up to a
        // fourth.
        clock.advance(3500ms);
        QCOMPARE(ticks, 3);
        timer.cancel();
        clock.advance(5s);
        QCOMPARE(ticks, 3);
    }

    void timerDestroyedInsideItsOwnAction()
    {
        ManualClock clock;
        int ticks = 0;
        std::unique_ptr<Timer> timer;
        // The reset destroys the Timer while its own action is running, so the Timer may not touch
        // its members afterwards or arm itself again. Otherwise the second would hold ten ticks.
        timer = std::make_unique<Timer>(clock, 100ms, Timer::Kind::Periodic, [&] {
            ++ticks;
            timer.reset();
        });
        clock.advance(1s);
        QCOMPARE(ticks, 1);
    }

    void timerOutlivingItsClockIsSafe()
    {
        auto clock = std::make_unique<ManualClock>();
        Timer timer(*clock, 1s, Timer::Kind::OneShot, [] {});
        clock.reset();
        timer.cancel(); // must not call into the destroyed clock
        QVERIFY(!timer.isActive());
    }

    void withTimeoutGivesResultInTime()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        std::optional<int> got;
        bool finished = false;
        // The captures live in the lambda object and not in the coroutine frame, so the lambda
        // keeps a name and stays alive for as long as its task can resume.
        auto waiter = [&]() -> QCoro::Task<> {
            got = co_await withTimeout(answerAfter(2s, 42), 6s);
            finished = true;
        };
        auto task = waiter();
        clock.advance(2s);
        QVERIFY(finished);
        QCOMPARE(got, std::optional<int>(42));
        QCOMPARE(clock.pendingCount(), size_t(0)); // the limit's timer is gone
    }

    void withTimeoutGivesNoneWhenLate()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        // Starts with a value, so an empty result at the end proves that the timeout assigned it.
        std::optional<int> got = 1;
        bool finished = false;
        auto waiter = [&]() -> QCoro::Task<> {
            got = co_await withTimeout(answerAfter(10s, 42), 6s);
            finished = true;
        };
        auto task = waiter();
        clock.advance(6s - 1ms);
        QVERIFY(!finished);
        clock.advance(1ms);
        QVERIFY(finished);
        QVERIFY(!got.has_value());
        clock.advance(10s); // the late answer arrives and is dropped quietly
        QVERIFY(!got.has_value());
    }

    void withTimeoutRethrowsFailure()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        QString error;
        auto waiter = [&]() -> QCoro::Task<> {
            try {
                co_await withTimeout(failAfter(1s), 6s);
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
        };
        auto task = waiter();
        clock.advance(1s);
        QCOMPARE(error, QStringLiteral("boom"));
    }

    void detachLogsFailureInsteadOfLosingIt()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        LogCapture log;
        // Nobody awaits this task, so the log line is the only trace of the exception; the label
        // becomes its prefix.
        detach(failAfter(1s), QStringLiteral("refresh"));
        QVERIFY(log.lines().isEmpty());
        clock.advance(1s);
        QCOMPARE(log.lines(), QStringList{"refresh failed: boom"});
    }

    void realClockResumesSleeper()
    {
        QStringList marks;
        auto task = sleepThenMark(20ms, marks, "real");
        // No ScopedClock is in place here, so the sleeper needs the event loop, which this macro
        // spins for at most two seconds.
        QTRY_COMPARE_WITH_TIMEOUT(marks, QStringList{"real"}, 2000);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
