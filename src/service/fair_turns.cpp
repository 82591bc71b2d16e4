// Turns handed out in order within a key and round robin between keys.
#include "service/fair_turns.h"

namespace duvuzero {

struct FairTurns::State {
    int inAll = 1;
    int each = 1;
    int out = 0;
    int waitingCount = 0;
    QHash<uint, int> outOf;
    QHash<uint, std::deque<Waiter *>> waiting;
    // The keys that have waiters, in the order they are served next.
    std::deque<uint> ring;
    // Where waiters are resumed from; gone with the turns.
    QPointer<QObject> context;

    bool freeFor(uint key) const { return out < inAll && outOf.value(key) < each && !waiting.contains(key); }

    void grant(uint key)
    {
        ++out;
        ++outOf[key];
    }

    void wait(uint key, Waiter *waiter)
    {
        auto found = waiting.find(key);
        if (found == waiting.end()) {
            found = waiting.insert(key, {});
            ring.push_back(key);
        }
        found->push_back(waiter);
        ++waitingCount;
    }

    void giveBack(uint key)
    {
        --out;
        if (--outOf[key] <= 0)
            outOf.remove(key);
        serveNext();
    }

    // Hands the free turns to the keys that wait, one each in turn; a key
    // with all its own turns out is passed over until one comes back.
    void serveNext()
    {
        size_t passedOver = 0;
        while (!ring.empty() && out < inAll && passedOver < ring.size()) {
            const uint key = ring.front();
            ring.pop_front();
            if (outOf.value(key) >= each) {
                ring.push_back(key);
                ++passedOver;
                continue;
            }
            std::deque<Waiter *> &queue = waiting[key];
            Waiter *waiter = queue.front();
            queue.pop_front();
            --waitingCount;
            if (queue.empty())
                waiting.remove(key);
            else
                ring.push_back(key);
            grant(key);
            passedOver = 0;
            if (context) {
                QMetaObject::invokeMethod(
                    context, [handle = waiter->handle] { handle.resume(); }, Qt::QueuedConnection);
            }
        }
    }
};

struct FairTurns::Awaiter {
    State *state;
    uint key;
    Waiter *waiter;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        waiter->handle = handle;
        state->wait(key, waiter);
    }
    void await_resume() const noexcept {}
};

FairTurns::Turn::Turn(const std::shared_ptr<State> &state, uint key)
    : m_state(state)
    , m_key(key)
{
}

FairTurns::Turn::Turn(Turn &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_key(other.m_key)
{
    other.m_state.reset();
}

FairTurns::Turn &FairTurns::Turn::operator=(Turn &&other) noexcept
{
    if (this != &other) {
        giveBack();
        m_state = std::move(other.m_state);
        m_key = other.m_key;
        other.m_state.reset();
    }
    return *this;
}

FairTurns::Turn::~Turn()
{
    giveBack();
}

void FairTurns::Turn::giveBack()
{
    const std::shared_ptr<State> state = m_state.lock();
    m_state.reset();
    if (state)
        state->giveBack(m_key);
}

FairTurns::FairTurns(int inAll, int each, QObject *parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
    m_state->inAll = inAll;
    m_state->each = each;
    m_state->context = this;
}

FairTurns::~FairTurns() = default;

QCoro::Task<FairTurns::Turn> FairTurns::take(uint key)
{
    // Held by the frame: a waiter resumed after the turns went finds them.
    const std::shared_ptr<State> state = m_state;
    if (state->freeFor(key)) {
        state->grant(key);
        co_return Turn(state, key);
    }
    Waiter waiter;
    // Counted as out already when it is resumed.
    co_await Awaiter{state.get(), key, &waiter};
    co_return Turn(state, key);
}

int FairTurns::out() const
{
    return m_state->out;
}

int FairTurns::waiting() const
{
    return m_state->waitingCount;
}

} // namespace duvuzero
