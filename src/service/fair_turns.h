#pragma once
// Turns at something only a few may have at once (questions the service
// asks on the bus and waits for: the bus refuses more than 128 waiting
// replies of one connection), shared fairly between keys (uids): at most
// `inAll` turns are out, at most `each` of one key, and the keys that wait
// are served in turn (round robin), so one user's many waiting calls never
// hold up another user's first. A key's own waiters are served in order.
//
// A waiter is resumed from the event loop, never inside the code that gave
// a turn back; once the turns are gone, their waiters are not resumed.
#include <QHash>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>

namespace duvuzero {

class FairTurns : public QObject {
    Q_OBJECT

    struct State;

public:
    // A turn, given back when it goes.
    class Turn {
    public:
        Turn() = default;
        Turn(Turn &&other) noexcept;
        Turn &operator=(Turn &&other) noexcept;
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        ~Turn();

    private:
        friend class FairTurns;
        Turn(const std::shared_ptr<State> &state, uint key);
        void giveBack();

        std::weak_ptr<State> m_state;
        uint m_key = 0;
    };

    FairTurns(int inAll, int each, QObject *parent = nullptr);
    ~FairTurns() override;

    // A turn for `key`: at once when one is free (and none of the key's own
    // waits), else when it is the key's turn.
    QCoro::Task<Turn> take(uint key);

    int out() const;
    int waiting() const;

private:
    struct Waiter {
        std::coroutine_handle<> handle;
    };
    struct Awaiter;

    std::shared_ptr<State> m_state;
};

} // namespace duvuzero
