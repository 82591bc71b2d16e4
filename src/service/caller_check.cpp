// The polkit question about a caller of the service.
#include "service/caller_check.h"

#include "service/bus_call.h"

#include <QCoroDBus>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace duvuzero::polkit {

// polkit's subject: ("system-bus-name", {"name": <unique name>}).
struct Subject {
    QString kind;
    QVariantMap details;
};

QDBusArgument &operator<<(QDBusArgument &argument, const Subject &subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Subject &subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

} // namespace duvuzero::polkit

Q_DECLARE_METATYPE(duvuzero::polkit::Subject)

namespace duvuzero {

namespace {

using StringMap = QMap<QString, QString>;

// Waiting for a user to type a password may take a while; the plain
// question must not hold a caller up.
constexpr int interactiveLimitMs = 120000;
constexpr int plainLimitMs = 10000;

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<polkit::Subject>();
        qDBusRegisterMetaType<StringMap>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

CallerCheck::CallerCheck(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_turns(askedAtOnce, askedAtOnceForOne)
{
    m_bus.connect(QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                  QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("Changed"), this,
                  SLOT(forgetAnswers()));
}

void CallerCheck::forgetAnswers()
{
    m_answers.clear();
    ++m_generation;
}

std::optional<Caller> CallerCheck::recentAnswer(const QString &sender, const QString &action) const
{
    const auto known = m_answers.constFind(sender + QLatin1Char('\n') + action);
    if (known == m_answers.constEnd() || Clock::instance().steadyNow() - known->at >= readingGrace)
        return std::nullopt;
    return known->caller;
}

QCoro::Task<Caller> CallerCheck::check(QString sender, uint uid, QString action, bool interactive)
{
    if (!interactive) {
        if (std::optional<Caller> known = recentAnswer(sender, action))
            co_return *known;
    }
    const FairTurns::Turn turn = co_await m_lifetime.guard(m_turns.take(uid));
    // The caller's other reading may have had its answer meanwhile.
    if (!interactive) {
        if (std::optional<Caller> known = recentAnswer(sender, action))
            co_return *known;
    }
    co_return co_await m_lifetime.guard(ask(sender, uid, action, interactive));
}

QCoro::Task<Caller> CallerCheck::ask(QString sender, uint uid, QString action, bool interactive)
{
    registerTypes();
    QDBusMessage polkitCall = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
        QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"));
    const polkit::Subject subject{QStringLiteral("system-bus-name"), {{QStringLiteral("name"), sender}}};
    const uint allowUserInteraction = interactive ? 1 : 0;
    polkitCall << QVariant::fromValue(subject) << action << QVariant::fromValue(StringMap()) << allowUserInteraction
               << QString();
    const quint64 generation = m_generation;
    const QDBusPendingCall pending = m_bus.asyncCall(polkitCall, interactive ? interactiveLimitMs : plainLimitMs);
    const QDBusMessage polkitReply = co_await m_lifetime.guard(answered(pending));

    Caller caller;
    caller.uid = uid;
    if (polkitReply.type() != QDBusMessage::ReplyMessage) {
        caller.refusal = QStringLiteral("the authorisation could not be checked: %1").arg(polkitReply.errorMessage());
        co_return caller;
    }
    // (bba{ss}): authorised, challenge, details.
    const QDBusArgument result = polkitReply.arguments().value(0).value<QDBusArgument>();
    bool authorised = false;
    bool challenge = false;
    StringMap details;
    result.beginStructure();
    result >> authorised >> challenge >> details;
    result.endStructure();
    caller.allowed = authorised;
    if (!authorised) {
        caller.refusal = challenge ? QStringLiteral("not authorised to control the VPN tunnel (authentication required)")
                                   : QStringLiteral("not authorised to control the VPN tunnel");
    }
    if (generation == m_generation)
        keep(sender + QLatin1Char('\n') + action, caller);
    co_return caller;
}

void CallerCheck::keep(const QString &key, const Caller &caller)
{
    const SteadyTime now = Clock::instance().steadyNow();
    m_answers.insert(key, Answer{caller, now});
    // The answers of callers gone are dropped as they age, in one sweep
    // each time the answers have doubled.
    if (m_answers.size() > m_pruneAt) {
        m_answers.removeIf([&](const auto &entry) { return now - entry.value().at >= readingGrace; });
        m_pruneAt = std::max<qsizetype>(1024, 2 * m_answers.size());
    }
}

} // namespace duvuzero
