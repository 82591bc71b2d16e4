// The client's calls to the tunnel service and the signals it hears.
#include "tunnel/tunnel_service_client.h"

#include "service/bus_call.h"
#include "service/tunnel_bus_names.h"

#include <QCoroDBus>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>

#include <unistd.h>

namespace duvuzero {

namespace {

// A start may wait for the user to authenticate to polkit.
constexpr int serviceStartLimitMs = 180000;
constexpr int serviceStopLimitMs = 30000;
constexpr int serviceCallLimitMs = 10000;

TunnelServiceClient::Status statusFrom(const QVariantList &values)
{
    TunnelServiceClient::Status status;
    status.state = values.value(0).toString();
    status.protocol = values.value(1).toString();
    status.sinceMs = values.value(2).toLongLong();
    status.pid = values.value(3).toLongLong();
    status.exitCode = values.value(4).toInt();
    return status;
}

QDBusMessage methodCall(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(tunnelbus::serviceName, tunnelbus::objectPath,
                                                          tunnelbus::interfaceName, method);
    message.setArguments(arguments);
    return message;
}

// The answer, or the service's error raised as TunnelServiceError.
const QDBusMessage &checked(const QDBusMessage &answer)
{
    if (answer.type() == QDBusMessage::ErrorMessage)
        throw TunnelServiceError(answer.errorName(), answer.errorMessage());
    return answer;
}

} // namespace

TunnelServiceError::TunnelServiceError(const QString &errorName, const QString &text)
    : std::runtime_error(text.toStdString())
    , name(errorName)
{
}

bool TunnelServiceError::permissionDenied() const
{
    return name == tunnelbus::permissionDenied;
}

bool TunnelServiceError::firewallFailed() const
{
    return name == tunnelbus::firewallFailed;
}

TunnelServiceClient::TunnelServiceClient(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    qRegisterMetaType<Status>();
    tunnelbus::registerErrorTypes();
    m_bus.connect(tunnelbus::serviceName, tunnelbus::objectPath, tunnelbus::interfaceName,
                  QStringLiteral("StatusChanged"), this,
                  SLOT(onStatusChanged(QString, QString, qint64, qint64, int)));
    m_bus.connect(tunnelbus::serviceName, tunnelbus::objectPath, tunnelbus::interfaceName,
                  QStringLiteral("OutputAdded"), this, SLOT(onOutputAdded(QStringList)));
    m_watcher = new QDBusServiceWatcher(tunnelbus::serviceName, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &TunnelServiceClient::serviceGone);
}

TunnelServiceClient::~TunnelServiceClient() = default;

std::unique_ptr<TunnelServiceClient> TunnelServiceClient::forThisClient()
{
    const QByteArray forced = qgetenv("DUVUZERO_TUNNEL_SERVICE");
    if (forced == "off" || (forced != "on" && ::geteuid() == 0))
        return nullptr;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return nullptr;
    bool answers = bus.interface()->isServiceRegistered(tunnelbus::serviceName).value();
    if (!answers) {
        const QDBusMessage activatable = bus.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")),
            QDBus::Block, serviceCallLimitMs);
        answers = activatable.arguments().value(0).toStringList().contains(tunnelbus::serviceName);
    }
    return answers ? std::make_unique<TunnelServiceClient>(bus) : nullptr;
}

QCoro::Task<QDBusMessage> TunnelServiceClient::call(QString method, QVariantList arguments, int limitMs)
{
    const QDBusPendingCall pending = m_bus.asyncCall(methodCall(method, arguments), limitMs);
    const QDBusMessage answer = co_await m_lifetime.guard(answered(pending));
    co_return checked(answer);
}

QCoro::Task<> TunnelServiceClient::startSingBox(QString configuration)
{
    QVariantList arguments{configuration};
    co_await call(QStringLiteral("StartSingBox"), std::move(arguments), serviceStartLimitMs);
}

QCoro::Task<> TunnelServiceClient::startOpenVpn(QString profile, QString username, QString password)
{
    QVariantList arguments{profile, username, password};
    co_await call(QStringLiteral("StartOpenVpn"), std::move(arguments), serviceStartLimitMs);
}

QCoro::Task<SingBoxVersion> TunnelServiceClient::singBoxVersion()
{
    SingBoxVersion version;
    try {
        const QDBusMessage answer = co_await call(QStringLiteral("SingBoxVersion"), QVariantList(), serviceCallLimitMs);
        const QString text = answer.arguments().value(0).toString();
        version = parseSingBoxVersion(QStringLiteral("sing-box version %1\nTags: %2\n")
                                          .arg(text, answer.arguments().value(1).toString()));
        if (!version.release)
            version.refusal = QStringLiteral("the tunnel service's sing-box has no version: \"%1\"").arg(text.left(80));
    } catch (const TunnelServiceError &error) {
        if (error.name != tunnelbus::programRefused)
            throw;
        version.refusal = QStringLiteral("the tunnel service's sing-box cannot be used: %1").arg(QString::fromUtf8(error.what()));
    }
    co_return version;
}

QCoro::Task<bool> TunnelServiceClient::stop()
{
    const QDBusMessage answer = co_await call(QStringLiteral("Stop"), QVariantList(), serviceStopLimitMs);
    co_return answer.arguments().value(0).toBool();
}

QCoro::Task<TunnelServiceClient::Status> TunnelServiceClient::status()
{
    const QDBusMessage answer = co_await call(QStringLiteral("Status"), QVariantList(), serviceCallLimitMs);
    co_return statusFrom(answer.arguments());
}

TunnelServiceClient::Status TunnelServiceClient::statusNow(int limitMs)
{
    return statusFrom(checked(m_bus.call(methodCall(QStringLiteral("Status")), QDBus::Block, limitMs)).arguments());
}

QCoro::Task<> TunnelServiceClient::watch()
{
    co_await call(QStringLiteral("Watch"), QVariantList(), serviceCallLimitMs);
}

QCoro::Task<> TunnelServiceClient::setKillSwitch(bool enabled, bool allowLocalNetwork)
{
    // polkit may ask the user first, as for a start.
    QVariantList arguments{enabled, allowLocalNetwork};
    co_await call(QStringLiteral("SetKillSwitch"), std::move(arguments), serviceStartLimitMs);
}

void TunnelServiceClient::onStatusChanged(const QString &state, const QString &protocol, qint64 sinceMs, qint64 pid,
                                          int exitCode)
{
    emit statusChanged(Status{state, protocol, sinceMs, pid, exitCode});
}

void TunnelServiceClient::onOutputAdded(const QStringList &lines)
{
    emit outputAdded(lines);
}

} // namespace duvuzero
