#pragma once
#include "core/clock.h"

#include <map>
#include <utility>

namespace duvuzero {

// A clock that moves only when a test calls advance(): due actions run in
// order of their due time (and of scheduling for equal times), each with the
// clock set to its due time.
class ManualClock final : public Clock {
public:
    ManualClock();

    WallTime now() const override { return m_wall; }
    SteadyTime steadyNow() const override { return m_steady; }
    TimerId schedule(Millis delay, std::function<void()> action) override;
    void cancel(TimerId id) override;

    void advance(Millis delta);
    void setWallTime(WallTime wall) { m_wall = wall; }
    std::size_t pendingCount() const { return m_pending.size(); }

private:
    using Key = std::pair<SteadyTime, TimerId>;
    std::map<Key, std::function<void()>> m_pending;
    std::map<TimerId, Key> m_keys;
    WallTime m_wall;
    SteadyTime m_steady;
    TimerId m_nextId = 1;
};

// Installs a clock as the process-wide one for a scope, then restores the old one.
class ScopedClock {
public:
    explicit ScopedClock(Clock &clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

private:
    Clock *m_previous;
};

} // namespace duvuzero
