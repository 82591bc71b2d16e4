#pragma once
// Helpers for coroutines: start a task without waiting for it, and wait for a
// task at most a given time.
#include "core/clock.h"
#include "core/debug_log.h"
#include "core/lifetime.h"

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace duvuzero {

namespace detail {

template<typename T>
QCoro::Task<> guarded(QCoro::Task<T> task, QString name)
{
    try {
        co_await std::move(task);
    } catch (const OwnerGone &) {
        // Its owner went away while it waited: nothing left to do or report.
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("%1 failed: %2").arg(name, QString::fromUtf8(error.what())));
    } catch (...) {
        debugLog(QStringLiteral("%1 failed: unknown error").arg(name));
    }
}

// Shared between the racing task, the timer and the waiting coroutine.
template<typename T>
struct Race {
    std::optional<T> value;
    std::exception_ptr error;
    bool settled = false;
    std::coroutine_handle<> waiter;
    Clock::TimerId timer = 0;

    void settle()
    {
        if (settled)
            return;
        settled = true;
        if (waiter)
            std::exchange(waiter, {}).resume();
    }

    // Holds a plain pointer (withTimeout keeps the race alive): GCC 12
    // destroys a temporary inside a co_await expression twice, which would
    // release a shared_ptr member one time too many.
    struct Awaiter {
        Race *race;
        bool await_ready() const noexcept { return race->settled; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { race->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

template<typename T>
QCoro::Task<> runInto(std::shared_ptr<Race<T>> race, QCoro::Task<T> task)
{
    try {
        T result = co_await std::move(task);
        if (!race->settled)
            race->value = std::move(result);
    } catch (...) {
        if (!race->settled)
            race->error = std::current_exception();
    }
    Clock::instance().cancel(race->timer);
    race->settle();
}

inline QCoro::Task<bool> makeTrue(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

} // namespace detail

// Starts a task without waiting for it; a failure is logged, never lost.
template<typename T>
void detach(QCoro::Task<T> &&task, const QString &name)
{
    // Dropping the wrapper lets the coroutine run on; its frame is freed when it ends.
    [[maybe_unused]] auto running = detail::guarded(std::move(task), name);
}

// Waits for `task` at most `limit`. Gives its result, or none when the time
// ran out first (the task itself runs on; its late result is dropped).
// A failure of the task within the limit is rethrown.
template<typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, Millis limit)
{
    auto race = std::make_shared<detail::Race<T>>();
    race->timer = Clock::instance().schedule(limit, [race] { race->settle(); });
    [[maybe_unused]] auto running = detail::runInto(race, std::move(task));
    co_await typename detail::Race<T>::Awaiter{race.get()};
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

// The same for a task without a result: true when it finished in time.
inline QCoro::Task<bool> withTimeout(QCoro::Task<> task, Millis limit)
{
    auto finished = co_await withTimeout(detail::makeTrue(std::move(task)), limit);
    co_return finished.has_value();
}

} // namespace duvuzero
