// Asking the bus who owns a unique name, once per name.
#include "service/caller_uids.h"

#include "core/async.h"
#include "service/bus_call.h"

#include <QDBusMessage>

namespace duvuzero {

namespace {

const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
const QString busInterface = QStringLiteral("org.freedesktop.DBus");
constexpr int answerLimitMs = 10000;

} // namespace

struct CallerUids::Awaiter {
    Question *question;

    bool await_ready() const noexcept { return question->answered; }
    void await_suspend(std::coroutine_handle<> handle) const { question->waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

CallerUids::CallerUids(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_turns(askedAtOnce, askedAtOnce)
{
    // Only the names that have gone (no new owner): one signal for each
    // connection that leaves the bus.
    const QStringList goneOnly{QString(), QString(), QStringLiteral("")};
    m_bus.connect(busService, busPath, busInterface, QStringLiteral("NameOwnerChanged"), goneOnly,
                  QStringLiteral("sss"), this, SLOT(nameOwnerChanged(QString, QString, QString)));
}

CallerUids::~CallerUids() = default;

std::optional<uint> CallerUids::known(const QString &name) const
{
    const auto found = m_known.constFind(name);
    if (found == m_known.cend())
        return std::nullopt;
    return *found;
}

QCoro::Task<std::optional<uint>> CallerUids::uidOf(QString name)
{
    if (const std::optional<uint> uid = known(name))
        co_return uid;
    std::shared_ptr<Question> question = m_asked.value(name);
    if (!question) {
        question = std::make_shared<Question>();
        m_asked.insert(name, question);
        detach(ask(name, question), QStringLiteral("Asking the bus for a caller's uid"));
    }
    co_await Awaiter{question.get()};
    co_return question->uid;
}

QCoro::Task<> CallerUids::ask(QString name, std::shared_ptr<Question> question)
{
    FairTurns::Turn turn = co_await m_lifetime.guard(m_turns.take(0));
    QDBusMessage call
        = QDBusMessage::createMethodCall(busService, busPath, busInterface, QStringLiteral("GetConnectionUnixUser"));
    call << name;
    const QDBusPendingCall pending = m_bus.asyncCall(call, answerLimitMs);
    const QDBusMessage reply = co_await m_lifetime.guard(answered(pending));
    turn = FairTurns::Turn();
    question->answered = true;
    if (reply.type() == QDBusMessage::ReplyMessage)
        question->uid = reply.arguments().value(0).toUInt();
    if (m_asked.value(name) == question) {
        m_asked.remove(name);
        // A name that went while it was asked about is not kept.
        if (question->uid && !question->gone) {
            if (m_known.size() >= keptNames)
                m_known.clear();
            m_known.insert(name, *question->uid);
        }
    }
    for (const std::coroutine_handle<> waiter : std::exchange(question->waiters, {}))
        waiter.resume();
}

void CallerUids::nameOwnerChanged(const QString &name, const QString &, const QString &newOwner)
{
    if (!newOwner.isEmpty())
        return;
    m_known.remove(name);
    if (const std::shared_ptr<Question> question = m_asked.value(name))
        question->gone = true;
}

} // namespace duvuzero
