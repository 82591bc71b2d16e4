#pragma once
// The OpenVPN helper process manager: unpacks the helper from the asset
// folder into {data}/QimVPN/OpenVPN (again whenever the bundled one
// differs from the unpacked one), writes the profile, and talks to
// the helper only through its command line ("check", "install", "connect",
// "disconnect", "status", each with "--json"). A status poll every 5 seconds
// publishes what the helper reports. No operation fails towards its caller:
// errors become false, none or the "down" report, and a log line; except a
// refusal by the tunnel service, which connect() raises as the platform's
// PlatformPermissionError. Through the tunnel service (a client that is
// not root, see TunnelServiceClient) the service runs openvpn instead of the
// helper: openvpn_through_service.cpp.
#include "core/clock.h"
#include "core/lifetime.h"
#include "tunnel/openvpn_status.h"
#include "tunnel/tunnel_service_client.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace duvuzero {

class WindowsOpenVPNService : public QObject {
    Q_OBJECT

public:
    explicit WindowsOpenVPNService(QObject *parent = nullptr);
    ~WindowsOpenVPNService() override;

    QCoro::Task<bool> initialize();
    QCoro::Task<WindowsCheckResult> checkSystem();
    QCoro::Task<bool> installDrivers();
    // Runs the helper's connect and answers whether openvpn started; the
    // password goes to the helper on its standard input, never on its
    // command line. A refusal is logged with the helper's reason.
    QCoro::Task<bool> connect(QString profilePath, QString password, QString username);
    QCoro::Task<bool> disconnect();
    QCoro::Task<WindowsVPNStatus> getStatus();
    // Writes the profile to {data}/QimVPN/config.ovpn (owner-only).
    std::optional<QString> saveConfigContent(const QString &text);

    WindowsStatusStream *statusStream() { return &statusController; }

    // From now on openvpn runs through the tunnel service (initialize()
    // calls it when this client should; tests give a client of a private bus).
    void useTunnelService(std::unique_ptr<TunnelServiceClient> client);
    TunnelServiceClient *tunnelService() const { return m_tunnelService.get(); }

    WindowsStatusStream statusController;
    std::unique_ptr<Timer> statusTimer;
    WindowsVPNStatus currentStatus = WindowsVPNStatus::down();
    std::optional<QString> helperPath;
    std::optional<QString> configPath;

    // {data}/QimVPN and the helper's folder in it ({data}: the client's data
    // folder, core/app_folders.h).
    static QString clientFolder();
    static QString helperFolder();

private:
    // The service's counterparts of the helper's commands.
    QCoro::Task<WindowsVPNStatus> statusThroughService();
    QCoro::Task<bool> connectThroughService(QString profilePath, QString password, QString username);
    QCoro::Task<bool> disconnectThroughService();
    std::optional<QString> _getQimOVPNPath();
    void _extractAsset(const QString &asset, const QString &path);
    void _startStatusMonitoring();
    void _updateStatus(const WindowsVPNStatus &status);
    void _addLog(const QString &text);

    std::unique_ptr<TunnelServiceClient> m_tunnelService;
    // Last: marks the service gone before its members go; the engine that
    // owns it can go while a helper command runs.
    Lifetime m_lifetime;
};

} // namespace duvuzero
