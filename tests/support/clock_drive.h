#pragma once
// Driving a flow that waits on the manual clock and, between, on real
// requests to a local server and on work of the thread pool (catalogue
// parsing): the clock moves on only while the program waits on nothing but
// the clock, so every answer arrives inside its time limit however slow the
// machine.
#include "core/manual_clock.h"
#include "support/network_idle.h"
#include "support/queued_events.h"

#include <QTest>
#include <QThreadPool>

#include <functional>

namespace duvuzero::testing {

// No request of the client is open and no work runs on the thread pool.
inline bool waitsOnlyOnClock()
{
    return !networkBusy() && QThreadPool::globalInstance()->activeThreadCount() == 0;
}

// Moves `clock` on in steps of `step` until `done` holds. False when it does
// not within `limit` on the clock, or when a request or off-thread work (or
// whatever `alsoBusy` reports, such as a child process) is still open after
// `settleMs` of real time while `done` does not hold.
[[nodiscard]] inline bool drive(ManualClock &clock, const std::function<bool()> &done, Millis limit,
                                Millis step = Millis(100), const std::function<bool()> &alsoBusy = {},
                                int settleMs = 10000)
{
    for (Millis moved{0};; moved += step) {
        const bool settled = QTest::qWaitFor([&] {
            runQueuedEvents();
            return done() || (waitsOnlyOnClock() && !(alsoBusy && alsoBusy()));
        }, settleMs);
        if (!settled)
            return false;
        if (done())
            return true;
        if (moved >= limit)
            return false;
        clock.advance(step);
    }
}

} // namespace duvuzero::testing
