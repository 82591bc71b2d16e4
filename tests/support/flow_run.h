#pragma once
// Starts a flow the test does not await and records how it ended: completed
// (with its result, when it has one), stopped because its object went while
// it waited (OwnerGone), or failed with another exception.
#include "core/lifetime.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace duvuzero::testing {

template<typename T = void>
class FlowRun {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    explicit FlowRun(QCoro::Task<T> task) { [[maybe_unused]] auto running = watch(std::move(task), m_state); }

    // Completed or stopped for a gone owner; a failure is not an end here.
    bool finished() const { return m_state->done; }
    bool ownerGone() const { return m_state->ownerGone; }
    bool failed() const { return m_state->failed; }
    // Settled one way or another.
    bool settled() const { return m_state->done || m_state->failed; }
    const std::optional<Value> &result() const { return m_state->result; }

private:
    struct State {
        bool done = false;
        bool ownerGone = false;
        bool failed = false;
        std::optional<Value> result;
    };

    static QCoro::Task<> watch(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->result.emplace();
            } else {
                T value = co_await std::move(task);
                state->result.emplace(std::move(value));
            }
        } catch (const OwnerGone &) {
            state->ownerGone = true;
        } catch (...) {
            state->failed = true;
            co_return;
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace duvuzero::testing
