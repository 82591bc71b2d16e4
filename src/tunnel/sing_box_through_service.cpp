// SingBoxWindowsService through the privileged tunnel service: the service
// starts sing-box as its own user, stops it, and tells this client its
// output and its exit. The log lines and statuses are the same as when the
// client runs sing-box itself.
#include "tunnel/sing_box_windows_service.h"

#include "core/async.h"
#include "tunnel/sing_box_text.h"

namespace duvuzero {

using singBoxText::errorText;
using singBoxText::soundsLikeMissingPrivilege;

void SingBoxWindowsService::useTunnelService(std::unique_ptr<TunnelServiceClient> client)
{
    m_tunnelService = std::move(client);
    connect(m_tunnelService.get(), &TunnelServiceClient::outputAdded, this, &SingBoxWindowsService::relayServiceLines);
    connect(m_tunnelService.get(), &TunnelServiceClient::statusChanged, this, &SingBoxWindowsService::onServiceStatus);
    connect(m_tunnelService.get(), &TunnelServiceClient::serviceGone, this, [this] {
        if (!m_child || !m_child->throughService)
            return;
        _addLog(QStringLiteral("⚠️  The tunnel service has gone; sing-box ended with it"));
        onServiceStatus(TunnelServiceClient::Status{}); // "down", no exit code
    });
    _addLog(QStringLiteral("🔐 sing-box runs through the tunnel service"));
}

QCoro::Task<> SingBoxWindowsService::launchThroughService(std::shared_ptr<Child> child, QString config)
{
    child->throughService = true;
    child->startedAt = Clock::instance().steadyNow();
    // Recorded before the start: the service may tell of the exit before
    // its answer arrives.
    m_child = child;
    try {
        co_await m_lifetime.guard(m_tunnelService->startSingBox(config));
        const TunnelServiceClient::Status status = co_await m_lifetime.guard(m_tunnelService->status());
        pid = status.pid;
    } catch (const TunnelServiceError &error) {
        if (m_child == child)
            m_child.reset();
        notePermissionDenied(error);
        throw;
    }
}

void SingBoxWindowsService::notePermissionDenied(const TunnelServiceError &error)
{
    if (!error.permissionDenied())
        return;
    lastRefusal = QString::fromUtf8(error.what());
    lastRefusalPermission = true;
    if (permissionDeniedCallback)
        permissionDeniedCallback();
}

void SingBoxWindowsService::relayServiceLines(const QStringList &lines)
{
    if (!m_child || !m_child->throughService)
        return;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        m_child->complainedOfPermissions = m_child->complainedOfPermissions || soundsLikeMissingPrivilege(line);
        _addLog(QStringLiteral("📤 ") + line);
        noteErrorLine(*m_child, line);
    }
}

void SingBoxWindowsService::onServiceStatus(const TunnelServiceClient::Status &status)
{
    // "blocked": the program ended on its own and the kill switch's rules
    // stay; for sing-box it has ended all the same.
    const bool ended = status.state == QLatin1String("down") || status.state == QLatin1String("blocked");
    if (!ended || !m_child || !m_child->throughService)
        return;
    // A copy: the exit's clean-up resets m_child.
    const std::shared_ptr<Child> child = m_child;
    onExit(child, status.exitCode);
}

QCoro::Task<bool> SingBoxWindowsService::stopThroughService()
{
    _addLog(QStringLiteral("🔪 Stopping sing-box through the tunnel service (PID: %1)...").arg(pid.value_or(0)));
    try {
        const bool stopped = co_await m_lifetime.guard(m_tunnelService->stop());
        _addLog(stopped ? QStringLiteral("✅ Process terminated by the tunnel service")
                        : QStringLiteral("✅ sing-box not running (already stopped)"));
        co_return true;
    } catch (const TunnelServiceError &error) {
        _addLog(QStringLiteral("❌ The tunnel service did not stop sing-box: %1").arg(errorText(error)));
        co_return false;
    }
}

std::vector<qint64> SingBoxWindowsService::runningPrograms()
{
    if (!m_tunnelService)
        return processTable().list();
    const TunnelServiceClient::Status status = m_tunnelService->statusNow();
    return status.running() ? std::vector<qint64>{status.pid} : std::vector<qint64>{};
}

void SingBoxWindowsService::followServiceProgram()
{
    auto child = std::make_shared<Child>();
    child->throughService = true;
    child->settling = false;
    child->startedAt = Clock::instance().steadyNow();
    m_child = child;
    detach(m_lifetime.guard(m_tunnelService->watch()), QStringLiteral("Following the tunnel service's sing-box"));
}

QCoro::Task<bool> SingBoxWindowsService::serviceProgramRunning()
{
    const TunnelServiceClient::Status status = co_await m_lifetime.guard(m_tunnelService->status());
    co_return status.running();
}

} // namespace duvuzero
