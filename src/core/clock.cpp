/*
 * Provides the process-wide clock, timers that run on any clock, and a manual clock whose time
 * moves only in advance(). A timer asks its clock for one call at a time and a periodic one asks
 * again at each firing. The manual clock keeps its pending actions and an id-to-key index in step,
 * so cancel() can find an entry by id.
 */
#include "core/clock.h"

#include "core/manual_clock.h"
#include "core/real_clock.h"

namespace duvuzero {

namespace {
Clock *g_installed = nullptr;
}

Clock &Clock::instance()
{
    if (g_installed)
        return *g_installed;
    static RealClock realClock;
    return realClock;
}

void Clock::setInstance(Clock *clock)
{
    g_installed = clock;
}

Timer::Timer(Clock &clock, Millis interval, Kind kind, std::function<void()> action)
    : m_clock(clock), m_clockLifetime(clock.lifetime()), m_interval(interval), m_kind(kind), m_action(std::move(action))
{
    arm();
}

Timer::~Timer()
{
    cancel();
}

void Timer::cancel()
{
    // Once the lifetime has expired m_clock refers to a destroyed object, so only the flag is
    // cleared.
    if (m_active && !m_clockLifetime.expired())
        m_clock.cancel(m_id);
    m_active = false;
}

void Timer::arm()
{
    m_id = m_clock.schedule(m_interval, [this] {
        // The next firing is scheduled before the action runs, so an action that calls cancel()
        // stops it.
        if (m_kind == Kind::OneShot)
            m_active = false;
        else
            arm();
        // The action may destroy this timer; nothing of it is touched afterwards.
        auto action = m_action;
        action();
    });
}

ManualClock::ManualClock()
    // A fixed, known starting point keeps logged and stored times reproducible.
    : m_wall(std::chrono::sys_days{std::chrono::year{2026} / 1 / 15} + std::chrono::hours{9})
    , m_steady(std::chrono::hours{1})
{
}

Clock::TimerId ManualClock::schedule(Millis delay, std::function<void()> action)
{
    const TimerId id = m_nextId++;
    // A negative delay counts as due now, but still waits for the next advance(). The id in the
    // key separates actions due at the same moment.
    const Key key{m_steady + std::max(delay, Millis{0}), id};
    m_pending.emplace(key, std::move(action));
    m_keys.emplace(id, key);
    return id;
}

void ManualClock::cancel(TimerId id)
{
    auto it = m_keys.find(id);
    if (it == m_keys.end())
        return;
    m_pending.erase(it->second);
    m_keys.erase(it);
}

void ManualClock::advance(Millis delta)
{
    const SteadyTime target = m_steady + delta;
    // The first entry is looked up afresh each round, so actions scheduled meanwhile run too if
    // due: with a 100 ms periodic timer, advance(250) fires at 100 and 200, then ends at 250.
    while (!m_pending.empty() && m_pending.begin()->first.first <= target) {
        // Taken out of both maps before it runs, so the action may freely schedule or cancel.
        auto node = m_pending.extract(m_pending.begin());
        m_keys.erase(node.key().second);
        const auto step = node.key().first - m_steady;
        m_steady = node.key().first;
        m_wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
        node.mapped()();
    }
    m_wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(target - m_steady);
    m_steady = target;
}

ScopedClock::ScopedClock(Clock &clock) : m_previous(&Clock::instance())
{
    Clock::setInstance(&clock);
}

ScopedClock::~ScopedClock()
{
    Clock::setInstance(m_previous);
}

} // namespace duvuzero
