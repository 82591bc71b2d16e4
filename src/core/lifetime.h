#pragma once
// Member coroutines of an object that can go away while they wait (the
// controller, the account provider, a screen's view, a tunnel service owned by
// one of them). Each wait goes through the owner's Lifetime:
//
//     const auto status = co_await m_lifetime.guard(service->getStatus());
//
// When the wait ends after the owner has gone, the coroutine does not go on:
// OwnerGone is thrown at that point and unwinds it, and every member coroutine
// of the same owner awaiting it, without touching the object. A wait that
// fails after the owner went ends in OwnerGone too, so the owner's catch
// blocks never run on what is left of it. detach() drops OwnerGone without a
// log line. OwnerGone is no std::exception, so the flows'
// `catch (const std::exception &)` blocks let it through.
#include <QCoroTask>

#include <memory>
#include <type_traits>
#include <utility>

namespace duvuzero {

struct OwnerGone {};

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
        using Plain = std::remove_cvref_t<Awaitable>;
        using Value = QCoro::detail::awaitable_return_type_t<Plain>;
        return resumeWhileAlive<Value, Plain>(m_alive, Plain(std::forward<Awaitable>(awaitable)));
    }

    // For waits that are not awaits (callbacks, timers): expired once the owner is gone.
    std::weak_ptr<const bool> token() const { return m_alive; }

private:
    template<typename T, typename Awaitable>
    static QCoro::Task<T> resumeWhileAlive(std::shared_ptr<const bool> alive, Awaitable awaitable)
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
            if (!*alive)
                throw OwnerGone{};
            throw;
        }
    }

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace duvuzero
