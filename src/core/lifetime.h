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
// A wait that ends in a failure after the owner went ends in OwnerGone too.
#include <QCoroTask>

#include <memory>
#include <type_traits>
#include <utility>

namespace duvuzero {

struct OwnerGone {};

namespace detail {

template<typename T, typename Awaitable>
QCoro::Task<T> resumeWhileAlive(std::shared_ptr<const bool> alive, Awaitable awaitable)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(awaitable);
            if (!*alive)
                throw OwnerGone{};
        } else {
            T value = co_await std::move(awaitable);
            if (!*alive)
                throw OwnerGone{};
            co_return value;
        }
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        // A wait that fails after the owner went unwinds as OwnerGone too:
        // the owner's catch blocks must not run on what is left of it.
        if (!*alive)
            throw OwnerGone{};
        throw;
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
