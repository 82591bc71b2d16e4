#pragma once
// Every wait and every reading of the time goes through Clock, so that tests
// can run minutes of timers in milliseconds on a ManualClock.
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

namespace duvuzero {

using WallTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

class Clock {
public:
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    // Wall time, for stored times and texts.
    virtual WallTime now() const = 0;
    // Monotonic time, for intervals (debounces, time-outs).
    virtual SteadyTime steadyNow() const = 0;

    // Runs `action` once after `delay`; cancel() before then prevents it.
    virtual TimerId schedule(Millis delay, std::function<void()> action) = 0;
    virtual void cancel(TimerId id) = 0;

    // `co_await clock.sleep(ms)` resumes the coroutine after `ms`.
    struct SleepAwaiter {
        Clock *clock;
        Millis delay;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const
        {
            clock->schedule(delay, [handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };
    SleepAwaiter sleep(Millis delay) { return SleepAwaiter{this, delay}; }

    // The process-wide clock: a RealClock unless a test installed another.
    static Clock &instance();
    static void setInstance(Clock *clock);

    // Expires when the clock is destroyed, so a timer that outlives its
    // clock (a test's manual clock) never calls into it.
    std::weak_ptr<const int> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};

// Milliseconds between two steady times, whole.
inline long long wholeMillis(SteadyTime from, SteadyTime to)
{
    return std::chrono::duration_cast<Millis>(to - from).count();
}

// A one-shot or periodic timer on a clock; cancelled when destroyed.
class Timer {
public:
    enum class Kind { OneShot, Periodic };

    Timer(Clock &clock, Millis interval, Kind kind, std::function<void()> action);
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    void cancel();
    bool isActive() const { return m_active; }

private:
    void arm();

    Clock &m_clock;
    std::weak_ptr<const int> m_clockLifetime;
    Millis m_interval;
    Kind m_kind;
    std::function<void()> m_action;
    Clock::TimerId m_id = 0;
    bool m_active = true;
};

} // namespace duvuzero
