// WindowsOpenVPNService through the privileged tunnel service: the service
// checks the profile and runs openvpn as its own user; the client reads its
// state from the service (polled as the helper's, and told at once when it
// changes), with the same log lines and reports as with the helper.
#include "tunnel/windows_openvpn_service.h"

#include "core/debug_log.h"
#include "tunnel/permission_error.h"

#include <QFile>

namespace duvuzero {

namespace {

const QString openVpnProtocol = QStringLiteral("openvpn");

// The service's word on the tunnel as the helper's report: another
// protocol's tunnel is no OpenVPN tunnel, and a tunnel that dropped while
// the kill switch blocks ("blocked") is down.
WindowsVPNStatus reportOf(const TunnelServiceClient::Status &status)
{
    if (status.protocol != openVpnProtocol || status.state == QLatin1String("down")
        || status.state == QLatin1String("blocked"))
        return WindowsVPNStatus::down();
    WindowsVPNStatus report;
    const bool up = status.state == QLatin1String("connected");
    report.state = up ? WindowsVPNState::connected : WindowsVPNState::connecting;
    report.connected = up;
    report.processRunning = status.pid > 0;
    if (status.pid > 0)
        report.pid = Json(status.pid);
    report.adapterStatus = up ? QStringLiteral("Up") : QStringLiteral("Down");
    return report;
}

} // namespace

void WindowsOpenVPNService::useTunnelService(std::unique_ptr<TunnelServiceClient> client)
{
    m_tunnelService = std::move(client);
    QObject::connect(m_tunnelService.get(), &TunnelServiceClient::statusChanged, this,
                     [this](const TunnelServiceClient::Status &status) {
                         if (status.protocol == openVpnProtocol)
                             _updateStatus(reportOf(status));
                     });
    QObject::connect(m_tunnelService.get(), &TunnelServiceClient::serviceGone, this, [this] {
        if (currentStatus.state != WindowsVPNState::disconnected)
            _updateStatus(WindowsVPNStatus::down());
    });
    _addLog(QStringLiteral("🔐 OpenVPN runs through the tunnel service"));
}

QCoro::Task<WindowsVPNStatus> WindowsOpenVPNService::statusThroughService()
{
    try {
        const TunnelServiceClient::Status status = co_await m_lifetime.guard(m_tunnelService->status());
        const WindowsVPNStatus report = reportOf(status);
        _updateStatus(report);
        co_return report;
    } catch (const TunnelServiceError &error) {
        debugLog(QStringLiteral("Status error: %1").arg(QString::fromUtf8(error.what())));
        co_return WindowsVPNStatus::down();
    }
}

QCoro::Task<bool> WindowsOpenVPNService::connectThroughService(QString profilePath, QString password, QString username)
{
    QFile file(profilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        _addLog(QStringLiteral("❌ Connect error: cannot read %1").arg(profilePath));
        _updateStatus(WindowsVPNStatus::down());
        co_return false;
    }
    const QString profile = QString::fromUtf8(file.readAll());
    _addLog(QStringLiteral("🔄 Connecting to VPN..."));
    _updateStatus(WindowsVPNStatus::connecting());
    try {
        // The service answers once openvpn runs with the credentials handed
        // over, or with why it does not.
        co_await m_lifetime.guard(m_tunnelService->startOpenVpn(profile, username, password));
        co_return true;
    } catch (const TunnelServiceError &error) {
        _addLog(QStringLiteral("❌ Connect error: %1").arg(QString::fromUtf8(error.what())));
        _updateStatus(WindowsVPNStatus::down());
        if (error.permissionDenied())
            throw PlatformPermissionError(error.what());
        co_return false;
    }
}

QCoro::Task<bool> WindowsOpenVPNService::disconnectThroughService()
{
    _addLog(QStringLiteral("🔄 Disconnecting..."));
    _updateStatus(WindowsVPNStatus::disconnecting());
    try {
        co_await m_lifetime.guard(m_tunnelService->stop());
        _addLog(QStringLiteral("✅ Disconnected successfully"));
        _updateStatus(WindowsVPNStatus::down());
        co_return true;
    } catch (const TunnelServiceError &error) {
        _addLog(QStringLiteral("❌ Disconnect error: %1").arg(QString::fromUtf8(error.what())));
        _updateStatus(WindowsVPNStatus::down());
        co_return false;
    }
}

} // namespace duvuzero
