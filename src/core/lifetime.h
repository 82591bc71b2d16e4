#pragma once
// Member coroutines of an object that can go away while they wait (the
// controller, the account provider, a screen's view, a tunnel service owned by
// one of them). Each wait goes through the owner's Lifetime:
//
//     const auto status = co_await m_lifetime.guard(service->getStatus());
//
// When the wait ends after the owner has gone, the coroutine does not go on:
// OwnerGone is thrown at that point and unwinds it, and every member coroutine
// of the same owner awaiting it, without touching the object. detach() drops
// OwnerGone without a log line. OwnerGone is no std::exception, so the flows'
// `catch (const std::exception &)` blocks let it through.
#include <QCoroTask>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace duvuzero {

struct OwnerGone {};

namespace detail {

template<typename T, typename Awaitable>
QCoro::Task<T> resumeWhileAlive(std::shared_ptr<const bool> alive, Awaitable awaitable)
{
    // A failure that ends the wait after the owner went is not reported
    // either: the owner's handler would run on an object that is gone.
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(awaitable);
        } catch (...) {
            if (!*alive)
                throw OwnerGone{};
            throw;
        }
        if (!*alive)
            throw OwnerGone{};
    } else {
        std::optional<T> value;
        try {
            T result = co_await std::move(awaitable);
            value.emplace(std::move(result));
        } catch (...) {
            if (!*alive)
                throw OwnerGone{};
            throw;
        }
        if (!*alive)
            throw OwnerGone{};
        co_return std::move(*value);
    }
}

} // namespace detail

class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;
    ~Lifetime() { *m_alive = false; }

    // Awaits `awaitable` (a task, a clock sleep, any awaitable) and gives its
    // result, or throws OwnerGone when the owner went away meanwhile.
    template<typename Awaitable>
    auto guard(Awaitable &&awaitable) const
    {
        using Value = QCoro::detail::awaitable_return_type_t<std::remove_cvref_t<Awaitable>>;
        return detail::resumeWhileAlive<Value>(m_alive, std::remove_cvref_t<Awaitable>(std::forward<Awaitable>(awaitable)));
    }

    // For waits that are not awaits (callbacks, timers): false once the owner is gone.
    std::weak_ptr<const bool> token() const { return m_alive; }

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace duvuzero
