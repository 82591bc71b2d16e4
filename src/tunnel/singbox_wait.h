#pragma once
// A value that arrives once (a process's exit code, a terminal status), with
// a bounded wait for it on the clock.
#include "core/clock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace duvuzero {

template<typename T>
class OneShot : public std::enable_shared_from_this<OneShot<T>> {
public:
    // The first value counts; later ones are dropped. The waiter resumes
    // from the event loop, never inside the caller of set(): a waiter that
    // runs on to its end must not free frames the caller still stands in.
    void set(T value)
    {
        if (m_value)
            return;
        m_value = std::move(value);
        std::weak_ptr<OneShot> weak = this->weak_from_this();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (auto alive = weak.lock())
                    alive->wake();
            },
            Qt::QueuedConnection);
    }
    const std::optional<T> &value() const { return m_value; }

    // The value, or none when `limit` passed first. One waiter at a time.
    QCoro::Task<std::optional<T>> waitFor(Millis limit)
    {
        auto self = this->shared_from_this(); // kept alive while waiting
        if (!m_value)
            co_await Awaiter{self, limit};
        co_return std::optional<T>(m_value); // a copy: the value stays for later waiters
    }

private:
    struct Awaiter {
        std::shared_ptr<OneShot> event;
        Millis limit;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const
        {
            event->m_waiter = handle;
            std::weak_ptr<OneShot> weak = event;
            event->m_timer = Clock::instance().schedule(limit, [weak] {
                if (auto alive = weak.lock()) {
                    alive->m_timer = 0;
                    alive->wake();
                }
            });
        }
        void await_resume() const noexcept {}
    };

    void wake()
    {
        if (m_timer)
            Clock::instance().cancel(std::exchange(m_timer, 0));
        if (m_waiter)
            std::exchange(m_waiter, {}).resume();
    }

    std::optional<T> m_value;
    std::coroutine_handle<> m_waiter;
    Clock::TimerId m_timer = 0;
};

} // namespace duvuzero
