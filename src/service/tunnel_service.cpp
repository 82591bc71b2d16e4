// The tunnel service's bus object: the checks every call passes, the start
// and stop of the tunnel program, and what its owner is told.
#include "service/tunnel_service.h"

#include "core/async.h"
#include "core/json.h"
#include "service/openvpn_launch.h"
#include "service/resolv_conf_file.h"
#include "service/singbox_config_check.h"
#include "service/trusted_program.h"
#include "service/tunnel_account.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QtConcurrent>

#include <linux/capability.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace duvuzero {

namespace {

// The only capability the tunnel programs get: to make the tunnel device,
// its addresses and its routes.
const std::vector<int> tunnelCapabilities{CAP_NET_ADMIN};

// sing-box needs these to accept the configuration the client writes.
const char *const singBoxVariables[] = {
    "ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS",
    "ENABLE_DEPRECATED_TUN_ADDRESS_X",
    "ENABLE_DEPRECATED_WIREGUARD_OUTBOUND",
};

// The owner's bus names that hear the signals: a client run again gets a
// new name, and the old ones are gone.
constexpr qsizetype keptWatchers = 16;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Server names looked up for the kill switch's rules.
struct Resolution {
    std::optional<QList<ServerEndpoint>> endpoints;
    QString error;
    QHash<QString, QStringList> addressesOfNames;
};

std::shared_ptr<Resolution> resolve(const QList<ServerEndpoint> &endpoints)
{
    auto resolution = std::make_shared<Resolution>();
    resolution->endpoints = resolveEndpoints(endpoints, &resolution->error, &resolution->addressesOfNames);
    return resolution;
}

// The same off the calling thread: a look-up of a name may take seconds.
// Handed back through a pointer: an awaited future gives a copy of its result.
QCoro::Task<std::shared_ptr<Resolution>> resolveOffThread(QList<ServerEndpoint> endpoints)
{
    // Named, not a temporary of the co_await: GCC 12 destroys such
    // temporaries twice.
    QFuture<std::shared_ptr<Resolution>> future = QtConcurrent::run(&resolve, std::move(endpoints));
    const std::shared_ptr<Resolution> resolution = co_await future;
    co_return resolution;
}

} // namespace

TunnelService::TunnelService(ServiceConfig config, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_bus(bus)
    , m_callers(bus)
    , m_firewall(m_config.nft)
    , m_killSwitchState(m_config.runtimeDir)
    , m_killSwitch(m_killSwitchState.setting())
    , m_blockedWatch(m_firewall, [this](const QString &line) {
        std::fprintf(stderr, "duvuzero-service: %s\n", qPrintable(line));
        if (m_program)
            m_program->note(line);
    })
{
}

TunnelService::~TunnelService() = default;

void TunnelService::StartSingBox(const QString &configuration)
{
    setDelayedReply(true);
    Launch launch{QStringLiteral("sing-box"), m_config.singbox, {}, {}, {}, {}, {}, {}, {}, {}};
    launch.arguments = {QStringLiteral("run"), QStringLiteral("-c"), tunnelFolder() + QStringLiteral("/config.json")};
    // sing-box runs the checked copy: the service's device, listeners on
    // loopback, files inside the tunnel's folder.
    const SingBoxConfigCheck checked = checkSingBoxConfig(configuration.toUtf8());
    launch.invalid = checked.refusal;
    launch.files.append({QStringLiteral("config.json"), checked.text()});
    launch.endpoints = checked.endpoints;
    launch.device = checked.device;
    launch.endpointProblem = checked.endpointProblem;
    detach(answerStart(message(), std::move(launch)), QStringLiteral("StartSingBox"));
}

void TunnelService::StartOpenVpn(const QString &profile, const QString &username, const QString &password)
{
    setDelayedReply(true);
    const QString folder = tunnelFolder();
    const QString hook = dnsHookPath(m_config);
    OpenVpnLaunch plan = planOpenVpn(profile, username, password, folder, hook);
    Launch launch{QStringLiteral("openvpn"), m_config.openvpn, plan.arguments, {}, plan.invalid, {}, {}, {}, {}, {}};
    launch.files.append({openvpnfiles::profile, plan.checkedProfile});
    launch.endpoints = openVpnEndpoints(plan.checkedProfile);
    launch.device = openVpnDevice;
    if (launch.endpoints.isEmpty())
        launch.endpointProblem = QStringLiteral("the profile names no remote the firewall can let through");
    launch.helperRefusal = dnsHookRefusal(hook);
    const TunnelDns::Setup dns{m_bus, m_config.resolvConf, ResolvConfFile::keptPathIn(m_config.runtimeDir),
                               folder + QLatin1Char('/') + openvpnfiles::dnsRecord, openVpnDevice};
    launch.attendant = std::make_unique<OpenVpnTunnel>(
        OpenVpnTunnel::Setup{folder, std::move(plan.username), std::move(plan.password), dns});
    detach(answerStart(message(), std::move(launch)), QStringLiteral("StartOpenVpn"));
}

bool TunnelService::Stop()
{
    setDelayedReply(true);
    detach(answerStop(message()), QStringLiteral("Stop"));
    return false;
}

QString TunnelService::Status(QString &, qint64 &, qint64 &, int &)
{
    setDelayedReply(true);
    detach(answerStatus(message()), QStringLiteral("Status"));
    return {};
}

QStringList TunnelService::Output(qint64 after, qint64 &)
{
    setDelayedReply(true);
    detach(answerOutput(message(), after), QStringLiteral("Output"));
    return {};
}

void TunnelService::Watch()
{
    setDelayedReply(true);
    detach(answerWatch(message()), QStringLiteral("Watch"));
}

void TunnelService::SetKillSwitch(bool enabled, bool allowLocalNetwork)
{
    setDelayedReply(true);
    detach(answerSetKillSwitch(message(), KillSwitchSetting{enabled, allowLocalNetwork}),
           QStringLiteral("SetKillSwitch"));
}

QString TunnelService::takeOverFirewall()
{
    const std::optional<QString> meantUp = m_killSwitchState.tunnelMeantUp();
    // A table is only put in with the switch on; without nft none can be in
    // (or out), which matters only when it may be.
    if (const QString reason = m_firewall.unusableReason(); !reason.isEmpty()) {
        if (!m_killSwitch.enabled && !meantUp)
            return {};
        return QStringLiteral("cannot look for the kill switch's rules: %1").arg(reason);
    }
    if (!m_firewall.tableExists()) {
        m_killSwitchState.clearTunnelMeantUp();
        return {};
    }
    if (m_killSwitch.enabled && meantUp) {
        // Fail closed: the tunnel of the earlier run is gone, its blocking
        // stays until a stop (any allowed caller: its owner is not known),
        // the switch turned off or a new tunnel.
        m_tableIn = true;
        m_protocol = *meantUp;
        m_state = QStringLiteral("blocked");
        m_sinceMs = nowMs();
        m_blockedWatch.adopt();
        m_blockedWatch.start();
        return QStringLiteral("kept the kill switch's rules of an earlier run: the %1 tunnel was meant to be up")
            .arg(m_protocol);
    }
    m_tableIn = true;
    if (const QString failure = removeRules(); !failure.isEmpty())
        return failure;
    m_killSwitchState.clearTunnelMeantUp();
    return QStringLiteral("removed the kill switch's rules an earlier run left");
}

QCoro::Task<std::optional<Caller>> TunnelService::admit(QDBusMessage call, bool interactive, bool ownerOnly)
{
    const Caller caller
        = co_await m_lifetime.guard(m_callers.check(call.service(), tunnelbus::controlAction, interactive));
    if (!caller.allowed) {
        refuse(call, tunnelbus::permissionDenied, caller.refusal);
        co_return std::nullopt;
    }
    // The last tunnel stays its owner's, output included, until the next start.
    const bool tunnelOfAnother = m_program && m_owner != caller.uid;
    if (ownerOnly && tunnelOfAnother && caller.uid != 0) {
        refuse(call, tunnelbus::permissionDenied, QStringLiteral("the VPN tunnel belongs to another user"));
        co_return std::nullopt;
    }
    co_return caller;
}

QCoro::Task<> TunnelService::answerStart(QDBusMessage call, Launch launch)
{
    const std::optional<Caller> caller = co_await admit(call, true, false);
    if (!caller)
        co_return;
    if (!launch.invalid.isEmpty()) {
        refuse(call, tunnelbus::invalidInput, launch.invalid);
        co_return;
    }
    if (tunnelRunning() || m_starting) {
        refuse(call, tunnelbus::busy, QStringLiteral("a VPN tunnel is already running; stop it first"));
        co_return;
    }
    for (QString reason : {untrustedProgramReason(launch.program), launch.helperRefusal}) {
        if (!reason.isEmpty()) {
            refuse(call, tunnelbus::programRefused, QStringLiteral("%1 is not run: %2").arg(launch.protocol, reason));
            co_return;
        }
    }
    m_starting = true;
    m_plan = KillSwitchPlan{launch.device, 0, launch.endpoints, true};
    m_addressesOfNames.clear();
    m_planProblem = launch.endpointProblem;
    // With the switch on the rules are in before the program runs: it is
    // never unprotected, also while it connects.
    const bool wasBlocked = m_state == QLatin1String("blocked");
    // (No co_await inside a conditional expression: GCC 12 miscompiles it.)
    QString failure;
    if (m_killSwitch.enabled)
        failure = co_await applyRules(m_killSwitch.allowLocalNetwork);
    else
        failure = removeRules();
    if (!failure.isEmpty() && m_killSwitch.enabled)
        failure = QStringLiteral("the kill switch is on and cannot block: %1").arg(failure);
    const bool attended = launch.attendant != nullptr;
    // openvpn connects to the addresses the rules let through: its own
    // look-up of a server's name would be dropped.
    if (failure.isEmpty() && m_killSwitch.enabled && launch.protocol == QLatin1String("openvpn")) {
        for (auto &[name, content] : launch.files) {
            if (name == openvpnfiles::profile)
                content = pinOpenVpnRemotes(content, m_addressesOfNames);
        }
    }
    if (failure.isEmpty())
        failure = launchProgram(launch);
    m_starting = false;
    if (!failure.isEmpty()) {
        // Blocking that was in before the start stays.
        if (!wasBlocked)
            removeRules();
        refuse(call, tunnelbus::startFailed, failure);
        co_return;
    }
    m_killSwitchState.markTunnelMeantUp(launch.protocol);
    m_owner = caller->uid;
    m_protocol = launch.protocol;
    m_exitCode = -1;
    m_watchers = {call.service()};
    m_bus.send(call.createReply());
    setState(attended ? QStringLiteral("connecting") : QStringLiteral("connected"));
}

QString TunnelService::launchProgram(Launch &launch)
{
    QString error;
    const std::optional<TunnelAccount> account = lookUpTunnelAccount(m_config.tunnelUser, &error);
    if (!account)
        return error;
    // A fresh folder that only the tunnel user may enter: what the
    // configuration names relative to it stays there.
    const QString folder = tunnelFolder();
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QStringLiteral("cannot make the tunnel's folder %1").arg(folder);
    for (const auto &[name, content] : launch.files) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
            || file.write(content) != content.size() || ::fchown(file.handle(), account->uid, account->gid) != 0)
            return QStringLiteral("cannot write %1 for the tunnel").arg(name);
    }
    if (::chown(folder.toLocal8Bit().constData(), account->uid, account->gid) != 0)
        return QStringLiteral("cannot hand the tunnel's folder to %1").arg(account->name);

    // The last program, ended, is kept until now for its exit code.
    delete m_program;
    auto *program = new TunnelProgram(this);
    QProcess &process = program->process();
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    environment.insert(QStringLiteral("HOME"), folder);
    for (const char *name : singBoxVariables)
        environment.insert(QString::fromLatin1(name), QStringLiteral("true"));
    process.setProcessEnvironment(environment);
    runAsTunnelAccount(process, *account, tunnelCapabilities);
    // Attended before the service's own handlers: its DNS is undone before
    // the tunnel is told to be down.
    if (OpenVpnTunnel *attendant = launch.attendant.release()) {
        attendant->attach(program, account->uid);
        connect(attendant, &OpenVpnTunnel::connectedChanged, this, [this](bool connected) {
            setState(connected ? QStringLiteral("connected") : QStringLiteral("connecting"));
        });
    }
    if (!program->start(&error)) {
        delete program;
        return QStringLiteral("%1 did not start: %2").arg(launch.protocol, error);
    }
    connect(program, &TunnelProgram::linesAdded, this,
            [this](const QStringList &lines) { tellWatchers(QStringLiteral("OutputAdded"), {lines}); });
    connect(program, &TunnelProgram::exited, this, &TunnelService::onExit);
    m_program = program;
    return {};
}

void TunnelService::onExit(int exitCode)
{
    m_exitCode = exitCode;
    QDir(tunnelFolder()).removeRecursively();
    // Ended on its own with the switch on: the rules stay, nothing leaves
    // outside the tunnel that is gone.
    if (m_tableIn && m_killSwitch.enabled && !m_stopping) {
        setState(QStringLiteral("blocked"));
        return;
    }
    if (const QString failure = removeRules(); !failure.isEmpty() && m_program)
        m_program->note(failure);
    m_killSwitchState.clearTunnelMeantUp();
    setState(QStringLiteral("down"));
}

QCoro::Task<QString> TunnelService::applyRules(bool allowLocal)
{
    if (!m_planProblem.isEmpty())
        co_return m_planProblem;
    if (const QString reason = m_firewall.unusableReason(); !reason.isEmpty())
        co_return QStringLiteral("nft cannot be run: %1").arg(reason);
    QString error;
    const std::optional<TunnelAccount> account = lookUpTunnelAccount(m_config.tunnelUser, &error);
    if (!account)
        co_return error;
    // Names are looked up off the service's thread, which keeps answering
    // meanwhile; addresses need no look-up.
    const QList<ServerEndpoint> endpoints = m_plan.endpoints;
    const bool named = std::any_of(endpoints.begin(), endpoints.end(),
                                   [](const ServerEndpoint &endpoint) { return QHostAddress(endpoint.host).isNull(); });
    std::shared_ptr<Resolution> resolution;
    if (named)
        resolution = co_await m_lifetime.guard(resolveOffThread(endpoints));
    else
        resolution = resolve(endpoints);
    if (!resolution->endpoints)
        co_return resolution->error;
    const KillSwitchPlan plan{m_plan.device.isEmpty() ? singBoxDefaultDevice() : m_plan.device, account->uid,
                              *resolution->endpoints, allowLocal};
    const QString ruleset = killSwitchRuleset(plan, &error);
    if (ruleset.isEmpty())
        co_return error;
    if (QString failure = m_firewall.install(ruleset); !failure.isEmpty())
        co_return failure;
    m_blockedWatch.installed(ruleset);
    // The device sing-box picks itself stays the one the rules name.
    m_plan.device = plan.device;
    m_addressesOfNames = resolution->addressesOfNames;
    m_tableIn = true;
    co_return QString();
}

QString TunnelService::removeRules()
{
    if (!m_tableIn)
        return {};
    if (QString failure = m_firewall.remove(); !failure.isEmpty())
        return failure;
    m_tableIn = false;
    m_blockedWatch.forget();
    return {};
}

QCoro::Task<> TunnelService::answerStop(QDBusMessage call)
{
    const std::optional<Caller> caller = co_await admit(call, true, true);
    if (!caller)
        co_return;
    QPointer<TunnelProgram> program = m_program;
    if (m_state == QLatin1String("blocked")) {
        if (const QString failure = removeRules(); !failure.isEmpty()) {
            refuse(call, tunnelbus::firewallFailed, failure);
            co_return;
        }
        m_killSwitchState.clearTunnelMeantUp();
        setState(QStringLiteral("down"));
        m_bus.send(call.createReply(QVariantList{true}));
        co_return;
    }
    if (!tunnelRunning()) {
        m_bus.send(call.createReply(QVariantList{false}));
        co_return;
    }
    m_stopping = true;
    co_await m_lifetime.guard(program->stop());
    m_stopping = false;
    m_bus.send(call.createReply(QVariantList{true}));
}

QCoro::Task<> TunnelService::answerSetKillSwitch(QDBusMessage call, KillSwitchSetting setting)
{
    const std::optional<Caller> caller = co_await admit(call, true, false);
    if (!caller)
        co_return;
    // Takes effect at once: the running tunnel's rules go in (the setting
    // is kept only when they are), or the table goes.
    QString failure;
    if (!setting.enabled)
        failure = removeRules();
    else if (tunnelRunning())
        failure = co_await applyRules(setting.allowLocalNetwork);
    if (!failure.isEmpty()) {
        refuse(call, tunnelbus::firewallFailed, failure);
        co_return;
    }
    // The tunnel may have ended while its servers' names were looked up.
    if (setting.enabled && m_tableIn && !tunnelRunning() && m_state != QLatin1String("blocked"))
        removeRules();
    m_killSwitch = setting;
    if (!m_killSwitchState.store(setting)) {
        refuse(call, tunnelbus::firewallFailed, QStringLiteral("cannot keep the kill switch's setting"));
        co_return;
    }
    if (!setting.enabled && m_state == QLatin1String("blocked")) {
        m_killSwitchState.clearTunnelMeantUp();
        setState(QStringLiteral("down"));
    }
    m_bus.send(call.createReply());
}

QCoro::Task<> TunnelService::answerStatus(QDBusMessage call)
{
    const std::optional<Caller> caller = co_await admit(call, false, false);
    if (!caller)
        co_return;
    // The state told is "blocked" only with the table in place.
    if (m_state == QLatin1String("blocked"))
        m_blockedWatch.check();
    // Others learn that a tunnel runs, not which program is the owner's.
    const bool mayKnow = m_owner == caller->uid || caller->uid == 0;
    const qint64 pid = tunnelRunning() && mayKnow ? m_program->pid() : 0;
    m_bus.send(call.createReply(QVariantList{m_state, m_protocol, m_sinceMs, pid, m_exitCode}));
}

QCoro::Task<> TunnelService::answerOutput(QDBusMessage call, qint64 after)
{
    const std::optional<Caller> caller = co_await admit(call, false, true);
    if (!caller)
        co_return;
    qint64 next = after;
    const QStringList lines = m_program ? m_program->linesAfter(after, &next) : QStringList();
    m_bus.send(call.createReply(QVariantList{lines, next}));
}

QCoro::Task<> TunnelService::answerWatch(QDBusMessage call)
{
    const std::optional<Caller> caller = co_await admit(call, false, true);
    if (!caller)
        co_return;
    // A client started again hears its tunnel, also one that dropped and blocks.
    const bool heard = tunnelRunning() || (m_program && m_state == QLatin1String("blocked"));
    if (heard && !m_watchers.contains(call.service())) {
        m_watchers.append(call.service());
        // Names of clients that have gone are dropped oldest first.
        if (m_watchers.size() > keptWatchers)
            m_watchers.removeFirst();
    }
    m_bus.send(call.createReply());
}

void TunnelService::setState(const QString &state)
{
    m_state = state;
    if (state == QLatin1String("blocked"))
        m_blockedWatch.start();
    else
        m_blockedWatch.stop();
    m_sinceMs = nowMs();
    const qint64 pid = tunnelRunning() ? m_program->pid() : 0;
    tellWatchers(QStringLiteral("StatusChanged"), {m_state, m_protocol, m_sinceMs, pid, m_exitCode});
}

void TunnelService::tellWatchers(const QString &signal, const QVariantList &arguments)
{
    for (const QString &watcher : std::as_const(m_watchers)) {
        QDBusMessage message
            = QDBusMessage::createTargetedSignal(watcher, tunnelbus::objectPath, tunnelbus::interfaceName, signal);
        message.setArguments(arguments);
        m_bus.send(message);
    }
}

void TunnelService::refuse(const QDBusMessage &call, const QString &error, const QString &text)
{
    m_bus.send(call.createErrorReply(error, text));
}

bool TunnelService::tunnelRunning() const
{
    return m_program && m_program->running();
}

QString TunnelService::tunnelFolder() const
{
    return m_config.runtimeDir + QStringLiteral("/tunnel");
}

} // namespace duvuzero
