#pragma once
#include "core/clock.h"

#include <QHash>

class QTimer;

namespace duvuzero {

// The clock of the running program: Qt timers on the event loop.
class RealClock final : public Clock {
public:
    ~RealClock() override;
    WallTime now() const override;
    SteadyTime steadyNow() const override;
    TimerId schedule(Millis delay, std::function<void()> action) override;
    void cancel(TimerId id) override;

private:
    QHash<TimerId, QTimer *> m_timers;
    TimerId m_nextId = 1;
};

} // namespace duvuzero
