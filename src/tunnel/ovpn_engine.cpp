#include "tunnel/ovpn_engine.h"

#include "core/debug_log.h"
#include "tunnel/permission_error.h"

#include <exception>

namespace duvuzero {

OVPNEngine::~OVPNEngine() = default;

QCoro::Task<> OVPNEngine::initialize()
{
    if (!service) {
        service = std::make_unique<WindowsOpenVPNService>();
        QObject::connect(service->statusStream(), &WindowsStatusStream::status, &m_statusRelay,
                         &WindowsStatusStream::status);
    }
    if (!co_await m_lifetime.guard(service->initialize()))
        debugLog(QStringLiteral("Failed to initialize Windows OpenVPN service"));
}

QCoro::Task<bool> OVPNEngine::connectopenvpn(QString profile, QString password, QString username)
{
    try {
        co_await m_lifetime.guard(initialize());
        debugLog(QStringLiteral("Connecting to OpenVPN on Windows"));
        debugLog(QStringLiteral("Username: %1").arg(username));
        const std::optional<QString> path = service->saveConfigContent(profile);
        if (!path) {
            debugLog(QStringLiteral("Failed to save config file"));
            co_return false;
        }
        co_return co_await m_lifetime.guard(service->connect(*path, password, username));
    } catch (const PlatformPermissionError &) {
        // The platform's refusal is the caller's to show.
        throw;
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("VPN Connection Error: %1").arg(QString::fromUtf8(error.what())));
        co_return false;
    }
}

QCoro::Task<> OVPNEngine::disconnectOpenVpn()
{
    if (!service)
        co_return;
    try {
        co_await m_lifetime.guard(service->disconnect());
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("VPN Disconnection Error: %1").arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<std::optional<WindowsVPNStatus>> OVPNEngine::getWindowsStatus()
{
    if (!service)
        co_return std::nullopt;
    co_return co_await m_lifetime.guard(service->getStatus());
}

WindowsStatusStream *OVPNEngine::windowsStatusStream()
{
    return &m_statusRelay;
}

} // namespace duvuzero
