// The tunnel service's bus slots: the checks that cost nothing (the size of
// the input, the caller's bound of calls), each refusing at once, and the
// call's place; and what a start runs, read from its call only once polkit
// has let the caller act.
#include "service/tunnel_service.h"

#include "core/async.h"
#include "core/json.h"
#include "service/input_limits.h"
#include "service/openvpn_launch.h"
#include "service/resolv_conf_file.h"
#include "service/singbox_config_check.h"

namespace duvuzero {

void TunnelService::StartSingBox(const QString &configuration)
{
    if (refusedAtOnce(inputlimits::tooLong(configuration.size(), inputlimits::configurationBytes,
                                           QStringLiteral("the sing-box configuration"))))
        return;
    std::optional<CallBounds::Ticket> ticket = enter(heldBytes(configuration.size()));
    if (!ticket)
        return;
    setDelayedReply(true);
    detach(answerStart(message(), std::move(*ticket), &TunnelService::planSingBox), QStringLiteral("StartSingBox"));
}

void TunnelService::StartOpenVpn(const QString &profile, const QString &username, const QString &password)
{
    if (refusedAtOnce(inputlimits::tooLong(profile.size(), inputlimits::configurationBytes,
                                           QStringLiteral("the OpenVPN profile")))
        || refusedAtOnce(
            inputlimits::tooLong(username.size(), inputlimits::credentialBytes, QStringLiteral("the user name")))
        || refusedAtOnce(
            inputlimits::tooLong(password.size(), inputlimits::credentialBytes, QStringLiteral("the password"))))
        return;
    std::optional<CallBounds::Ticket> ticket = enter(heldBytes(profile.size() + username.size() + password.size()));
    if (!ticket)
        return;
    setDelayedReply(true);
    detach(answerStart(message(), std::move(*ticket), &TunnelService::planOpenVpnStart),
           QStringLiteral("StartOpenVpn"));
}

bool TunnelService::Stop()
{
    std::optional<CallBounds::Ticket> ticket = enter(heldBytes(0));
    if (!ticket)
        return false;
    setDelayedReply(true);
    detach(answerStop(message(), std::move(*ticket)), QStringLiteral("Stop"));
    return false;
}

QString TunnelService::Status(QString &, qint64 &, qint64 &, int &)
{
    std::optional<CallBounds::Ticket> ticket = enter(heldBytes(0));
    if (!ticket)
        return {};
    setDelayedReply(true);
    detach(answerStatus(message(), std::move(*ticket)), QStringLiteral("Status"));
    return {};
}

QString TunnelService::SingBoxVersion(QString &)
{
    std::optional<CallBounds::Ticket> ticket = enter(heldBytes(0));
    if (!ticket)
        return {};
    setDelayedReply(true);
    detach(answerSingBoxVersion(message(), std::move(*ticket)), QStringLiteral("SingBoxVersion"));
    return {};
}

QStringList TunnelService::Output(qint64 after, qint64 &)
{
    std::optional<CallBounds::Ticket> ticket = enter(heldBytes(0));
    if (!ticket)
        return {};
    setDelayedReply(true);
    detach(answerOutput(message(), std::move(*ticket), after), QStringLiteral("Output"));
    return {};
}

void TunnelService::Watch()
{
    std::optional<CallBounds::Ticket> ticket = enter(heldBytes(0));
    if (!ticket)
        return;
    setDelayedReply(true);
    detach(answerWatch(message(), std::move(*ticket)), QStringLiteral("Watch"));
}

void TunnelService::SetKillSwitch(bool enabled, bool allowLocalNetwork)
{
    std::optional<CallBounds::Ticket> ticket = enter(heldBytes(0));
    if (!ticket)
        return;
    setDelayedReply(true);
    detach(answerSetKillSwitch(message(), std::move(*ticket), KillSwitchSetting{enabled, allowLocalNetwork}),
           QStringLiteral("SetKillSwitch"));
}

std::optional<CallBounds::Ticket> TunnelService::enter(qint64 bytes)
{
    const QString name = message().service();
    QString refusal;
    std::optional<CallBounds::Ticket> ticket = m_bounds.enter(name, m_uids.known(name), bytes, &refusal);
    if (!ticket)
        sendErrorReply(tunnelbus::tooManyCalls, refusal);
    return ticket;
}

bool TunnelService::refusedAtOnce(const QString &problem)
{
    if (problem.isEmpty())
        return false;
    sendErrorReply(tunnelbus::invalidInput, problem);
    return true;
}

TunnelService::Launch TunnelService::planSingBox(const QVariantList &arguments)
{
    const QByteArray configuration = arguments.value(0).toString().toUtf8();
    Launch launch{QStringLiteral("sing-box"), m_config.singbox, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    // Relative to its working folder, the tunnel's.
    launch.arguments = {QStringLiteral("run"), QStringLiteral("-c"), QStringLiteral("config.json")};
    launch.invalid = inputlimits::tooLong(configuration.size(), inputlimits::configurationBytes,
                                          QStringLiteral("the sing-box configuration"));
    if (!launch.invalid.isEmpty())
        return launch;
    // sing-box runs the checked copy: the service's device, listeners on
    // loopback, files inside the tunnel's folder.
    const SingBoxConfigCheck checked = checkSingBoxConfig(configuration);
    launch.invalid = checked.refusal;
    launch.files.append({QStringLiteral("config.json"), checked.text()});
    launch.endpoints = checked.endpoints;
    launch.device = checked.device;
    launch.endpointProblem = checked.endpointProblem;
    if (checked.accepted())
        launch.cacheFile = SingBoxCache::fileName(checked.configuration);
    return launch;
}

TunnelService::Launch TunnelService::planOpenVpnStart(const QVariantList &arguments)
{
    const QString hook = dnsHookPath(m_config);
    OpenVpnLaunch plan = planOpenVpn(arguments.value(0).toString(), arguments.value(1).toString(),
                                     arguments.value(2).toString(), hook);
    Launch launch{QStringLiteral("openvpn"), m_config.openvpn, plan.arguments, {}, plan.invalid, {}, {}, {}, {}, {},
                  {}, {}};
    launch.files.append({openvpnfiles::profile, plan.checkedProfile});
    launch.endpoints = openVpnEndpoints(plan.checkedProfile);
    launch.device = openVpnDevice;
    if (launch.endpoints.isEmpty())
        launch.endpointProblem = QStringLiteral("the profile names no remote the firewall can let through");
    launch.helperRefusal = dnsHookRefusal(hook);
    // The attendant is made once the tunnel's fresh folder exists.
    launch.attendant = [this, username = std::move(plan.username), password = std::move(plan.password)](
                           const QString &folder) {
        const TunnelDns::Setup dns{m_bus, m_config.resolvConf, ResolvConfFile::keptPathIn(m_config.runtimeDir),
                                   folder + QLatin1Char('/') + openvpnfiles::dnsRecord, openVpnDevice};
        return std::make_unique<OpenVpnTunnel>(OpenVpnTunnel::Setup{folder, username, password, dns});
    };
    return launch;
}

} // namespace duvuzero
