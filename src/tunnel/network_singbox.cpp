#include "tunnel/network_singbox.h"

#include "tunnel/sing_box_refusal.h"

#include "core/async.h"
#include "core/debug_log.h"
#include "core/json.h"

#include <map>
#include <stdexcept>

namespace duvuzero {

namespace {

constexpr Millis overlapPause{100};

} // namespace

// The status callback and the stream's listeners. The service holds the
// relay only weakly, so a report after the facade went reaches no one.
struct NetworkSingbox::StatusRelay {
    StatusCallback callback;
    std::map<quint64, StatusListener> listeners;
    quint64 nextListener = 1;
    bool installed = false;
};

NetworkSingbox::NetworkSingbox(SingBoxWindowsService &service)
    : service(service), m_relay(std::make_shared<StatusRelay>())
{
}

NetworkSingbox::~NetworkSingbox() = default;

NetworkSingbox &NetworkSingbox::instance()
{
    static NetworkSingbox facade(SingBoxWindowsService::instance());
    return facade;
}

void NetworkSingbox::init()
{
    if (isInitialized)
        return;
    try {
        debugLog(QStringLiteral("Initializing Singbox for Windows..."));
        detach(service.init(), QStringLiteral("SingBoxWindowsService.init"));
        debugLog(QStringLiteral("Windows Singbox initialized."));
        isInitialized = true;
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Unexpected error: %1").arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<> NetworkSingbox::connect(QString config)
{
    if (isConnecting) {
        debugLog(QStringLiteral("Connection already in progress, ignoring..."));
        co_return;
    }
    if (isDisconnecting) {
        debugLog(QStringLiteral("Disconnection in progress, waiting..."));
        co_await m_lifetime.guard(Clock::instance().sleep(overlapPause));
        if (isDisconnecting) {
            debugLog(QStringLiteral("Still disconnecting, aborting connection attempt"));
            co_return;
        }
    }
    isConnecting = true;
    debugLog(QStringLiteral("Connecting using Windows SingBox..."));
    const bool started = co_await m_lifetime.guard(service.startWithJson(_formatJson(config)));
    isConnecting = false;
    if (!started && !service.lastRefusal.isEmpty()) {
        debugLog(QStringLiteral("Error connecting: %1").arg(service.lastRefusal));
        throw SingBoxStartRefused(service.lastRefusal, service.lastRefusalPermission);
    }
    if (!started) {
        debugLog(QStringLiteral("Error connecting: Failed to start Windows SingBox"));
        throw std::runtime_error("Failed to start Windows SingBox");
    }
    debugLog(QStringLiteral("Windows VPN connected successfully"));
}

QCoro::Task<> NetworkSingbox::disconnect()
{
    if (isDisconnecting)
        co_return;
    if (isConnecting)
        co_await m_lifetime.guard(Clock::instance().sleep(overlapPause));
    isDisconnecting = true;
    co_await m_lifetime.guard(service.stop()); // never fails: it answers false instead
    debugLog(QStringLiteral("Windows VPN stopped successfully"));
    isDisconnecting = false;
}

QCoro::Task<QString> NetworkSingbox::getVPNStatus()
{
    co_return service.checkIsActuallyRunning() ? QStringLiteral("started") : QStringLiteral("stopped");
}

void NetworkSingbox::relayStatus()
{
    if (m_relay->installed)
        return;
    m_relay->installed = true;
    m_relay->callback = std::move(service.statusCallback);
    std::weak_ptr<StatusRelay> weak = m_relay;
    service.statusCallback = [weak](const QString &status, bool connected) {
        const std::shared_ptr<StatusRelay> relay = weak.lock();
        if (!relay)
            return;
        if (relay->callback)
            relay->callback(status, connected);
        const StatusRecord record{{QStringLiteral("status"), status}, {QStringLiteral("connected"), connected}};
        // A copy: a listener may end its own subscription.
        const auto listeners = relay->listeners;
        for (const auto &[id, listener] : listeners)
            listener(record);
    };
}

void NetworkSingbox::setStatusCallback(StatusCallback callback)
{
    relayStatus();
    m_relay->callback = std::move(callback);
}

void NetworkSingbox::setPermissionDeniedCallback(std::function<void()> callback)
{
    service.permissionDeniedCallback = std::move(callback);
}

NetworkSingbox::Unsubscribe NetworkSingbox::onStatusChanged(StatusListener listener)
{
    relayStatus();
    const quint64 id = m_relay->nextListener++;
    m_relay->listeners.emplace(id, std::move(listener));
    std::weak_ptr<StatusRelay> weak = m_relay;
    return [weak, id] {
        if (const std::shared_ptr<StatusRelay> relay = weak.lock())
            relay->listeners.erase(id);
    };
}

QString NetworkSingbox::_formatJson(const QString &text)
{
    const Json parsed = parseOutsideJson(text);
    if (parsed.is_discarded())
        return text;
    return toQString(parsed.dump(2, ' ', false, Json::error_handler_t::replace));
}

} // namespace duvuzero
