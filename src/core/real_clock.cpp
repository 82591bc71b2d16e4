/*
 * Gives each scheduled action its own single-shot QTimer, kept by id until it fires, is cancelled
 * or the clock is destroyed.
 */
#include "core/real_clock.h"

#include <QTimer>

namespace duvuzero {

RealClock::~RealClock()
{
    // Actions still pending are dropped without running.
    for (QTimer *timer : std::as_const(m_timers))
        delete timer;
}

WallTime RealClock::now() const
{
    return std::chrono::system_clock::now();
}

SteadyTime RealClock::steadyNow() const
{
    return std::chrono::steady_clock::now();
}

Clock::TimerId RealClock::schedule(Millis delay, std::function<void()> action)
{
    const TimerId id = m_nextId++;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, action = std::move(action)] {
        // The id is forgotten before the action runs, so cancelling it from inside finds nothing.
        // Deletion is deferred because this lambda belongs to the timer's own connection.
        m_timers.remove(id);
        timer->deleteLater();
        action();
    });
    m_timers.insert(id, timer);
    // A negative delay counts as zero.
    timer->start(static_cast<int>(std::max<Millis::rep>(0, delay.count())));
    return id;
}

void RealClock::cancel(TimerId id)
{
    if (QTimer *timer = m_timers.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

} // namespace duvuzero
