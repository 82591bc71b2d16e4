// The polkit question about a caller of the service.
#include "service/caller_check.h"

#include "service/bus_call.h"

#include <QCoroDBus>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingReply>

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
{
    m_bus.connect(QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                  QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("Changed"), this,
                  SLOT(forgetAnswers()));
}

void CallerCheck::forgetAnswers()
{
    m_answers.clear();
}

QCoro::Task<Caller> CallerCheck::check(QString sender, QString action, bool interactive)
{
    registerTypes();
    const SteadyTime now = Clock::instance().steadyNow();
    const auto known = m_answers.constFind(sender + QLatin1Char('\n') + action);
    if (!interactive && known != m_answers.constEnd() && now - known->at < readingGrace)
        co_return known->caller;
    QDBusMessage uidCall = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    uidCall << sender;
    QDBusMessage polkitCall = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
        QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"));
    const polkit::Subject subject{QStringLiteral("system-bus-name"), {{QStringLiteral("name"), sender}}};
    const uint allowUserInteraction = interactive ? 1 : 0;
    polkitCall << QVariant::fromValue(subject) << action << QVariant::fromValue(StringMap()) << allowUserInteraction
               << QString();

    // Both questions at once.
    const QDBusPendingCall uidCallPending = m_bus.asyncCall(uidCall, plainLimitMs);
    const QDBusPendingCall polkitReply = m_bus.asyncCall(polkitCall, interactive ? interactiveLimitMs : plainLimitMs);
    co_await m_lifetime.guard(answered(uidCallPending));
    co_await m_lifetime.guard(answered(polkitReply));
    const QDBusPendingReply<uint> uidReply = uidCallPending;

    Caller caller;
    if (uidReply.isError()) {
        caller.refusal = QStringLiteral("the bus does not know the caller: %1").arg(uidReply.error().message());
        co_return caller;
    }
    caller.uid = uidReply.value();
    if (polkitReply.isError()) {
        caller.refusal = QStringLiteral("the authorisation could not be checked: %1").arg(polkitReply.error().message());
        co_return caller;
    }
    // (bba{ss}): authorised, challenge, details.
    const QDBusArgument result = polkitReply.reply().arguments().value(0).value<QDBusArgument>();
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
        co_return caller;
    }
    // Only a yes is kept; the answers of callers gone are dropped as they age.
    const SteadyTime answeredAt = Clock::instance().steadyNow();
    m_answers.removeIf([&](const auto &entry) { return answeredAt - entry.value().at >= readingGrace; });
    m_answers.insert(sender + QLatin1Char('\n') + action, Answer{caller, answeredAt});
    co_return caller;
}

} // namespace duvuzero
