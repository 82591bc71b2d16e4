#include "tunnel/network_singbox.h"

#include "core/async.h"
#include "core/debug_log.h"
#include "core/json.h"

#include <stdexcept>

namespace duvuzero {

namespace {

constexpr Millis overlapPause{100};

} // namespace

NetworkSingbox::NetworkSingbox(SingBoxWindowsService &service) : service(service) {}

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

void NetworkSingbox::setStatusCallback(StatusCallback callback)
{
    service.statusCallback = std::move(callback);
}

void NetworkSingbox::setPermissionDeniedCallback(std::function<void()> callback)
{
    service.permissionDeniedCallback = std::move(callback);
}

NetworkSingbox::Unsubscribe NetworkSingbox::onStatusChanged(StatusListener)
{
    return [] {};
}

QString NetworkSingbox::_formatJson(const QString &text)
{
    const Json parsed = parseOutsideJson(text);
    if (parsed.is_discarded())
        return text;
    return toQString(parsed.dump(2, ' ', false, Json::error_handler_t::replace));
}

} // namespace duvuzero
