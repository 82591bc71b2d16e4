// The tunnel service's bus object: the checks every call passes, the start
// and stop of the tunnel program, and what its owner is told.
#include "service/tunnel_service.h"

#include "core/singbox_version.h"

#include "core/async.h"
#include "core/json.h"
#include "service/leftover_programs.h"
#include "service/openvpn_launch.h"
#include "service/singbox_config_check.h"
#include "service/singbox_server_pins.h"
#include "service/trusted_program.h"
#include "service/tunnel_account.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QHostAddress>
#include <QtConcurrent>

#include <linux/capability.h>

#include <cstdio>
#include <stdexcept>

namespace duvuzero {

namespace {

// The only capability the tunnel programs get: to make the tunnel device,
// its addresses and its routes.
const std::vector<int> tunnelCapabilities{CAP_NET_ADMIN};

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
    , m_uids(bus)
    , m_callers(bus)
    , m_folders(m_config.runtimeDir)
    , m_cache(m_config.cacheDir)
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

namespace {

// Stops what the tunnel user still runs once no tunnel program does; says
// so among the program's lines, or in the service's log without one.
void stopLeftovers(const ServiceConfig &config, TunnelProgram *program)
{
    QString error;
    const std::optional<TunnelAccount> account = lookUpTunnelAccount(config.tunnelUser, &error);
    if (!account)
        return;
    const int stopped = stopLeftoverPrograms(account->uid);
    if (stopped == 0)
        return;
    const QString line
        = QStringLiteral("stopped %1 process(es) of the tunnel user that outlived the tunnel program").arg(stopped);
    if (program)
        program->note(line);
    else
        std::fprintf(stderr, "duvuzero-service: %s\n", qPrintable(line));
}

} // namespace

TunnelService::~TunnelService()
{
    // The program goes first, with all of its pid namespace (its end is news
    // to nobody now); then whatever else the tunnel user runs; then its folder.
    if (TunnelProgram *program = m_program) {
        m_program = nullptr;
        disconnect(program, nullptr, this, nullptr);
        delete program;
    }
    stopLeftovers(m_config, nullptr);
    keepSingBoxCache();
    removeTunnelFolder();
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

QCoro::Task<std::optional<Caller>> TunnelService::admit(QDBusMessage call, CallBounds::Ticket &ticket,
                                                        bool interactive, bool ownerOnly)
{
    const QString name = call.service();
    std::optional<uint> uid = ticket.uid();
    // A name not seen before: the bus tells whose it is, then the call
    // counts for that user.
    if (!uid) {
        uid = co_await m_lifetime.guard(m_uids.uidOf(name));
        if (!uid) {
            refuse(call, tunnelbus::permissionDenied, QStringLiteral("the bus does not know the caller"));
            co_return std::nullopt;
        }
        if (QString refusal; !m_bounds.attribute(ticket, *uid, &refusal)) {
            refuse(call, tunnelbus::tooManyCalls, refusal);
            co_return std::nullopt;
        }
    }
    const Caller caller = co_await m_lifetime.guard(m_callers.check(name, *uid, tunnelbus::controlAction, interactive));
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

QCoro::Task<> TunnelService::answerStart(QDBusMessage call, CallBounds::Ticket ticket, LaunchPlan plan)
{
    const std::optional<Caller> caller = co_await admit(call, ticket, true, false);
    if (!caller)
        co_return;
    // Read only now that the caller may start a tunnel.
    Launch launch = (this->*plan)(call.arguments());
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
    // The release of the service's own sing-box (trusted, as checked just
    // now) decides its variables; one that is not a usable sing-box is not run.
    if (plan == &TunnelService::planSingBox) {
        const duvuzero::SingBoxVersion version = co_await SingBoxVersionReader::instance().read(m_config.singbox);
        if (!version.ok()) {
            refuse(call, tunnelbus::programRefused, QStringLiteral("sing-box is not run: %1").arg(version.refusal));
            co_return;
        }
        launch.variables = singBoxVariablesFor(*version.release);
        // Another start may have come while the program answered.
        if (tunnelRunning() || m_starting) {
            refuse(call, tunnelbus::busy, QStringLiteral("a VPN tunnel is already running; stop it first"));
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
    // The programs connect to the addresses the rules let through: their
    // own look-up of a server's name would be dropped.
    if (failure.isEmpty() && m_killSwitch.enabled) {
        for (auto &[name, content] : launch.files) {
            if (launch.protocol == QLatin1String("openvpn") && name == openvpnfiles::profile)
                content = pinOpenVpnRemotes(content, m_addressesOfNames);
            else if (launch.protocol == QLatin1String("sing-box") && name == QLatin1String("config.json"))
                content = pinSingBoxServersInText(content, m_addressesOfNames);
        }
    }
    if (failure.isEmpty()) {
        restoreSingBoxCache(launch, caller->uid);
        failure = launchProgram(launch);
    }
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
    m_cacheName = launch.cacheFile;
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
    // configuration names relative to it stays there. None while the folder
    // of an earlier tunnel stays.
    const std::optional<TunnelFolders::Folder> made
        = m_folders.make(launch.files, account->uid, account->gid, &error);
    if (!made)
        return error;
    m_folderName = made->name;
    const QString folder = made->path;

    // The last program, ended, is kept until now for its exit code.
    delete m_program;
    auto *program = new TunnelProgram(this);
    ProgramLaunch run{launch.program, launch.arguments, {}, folder, *account, tunnelCapabilities};
    run.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    run.environment.insert(QStringLiteral("HOME"), folder);
    for (const QString &name : launch.variables)
        run.environment.insert(name, QStringLiteral("true"));
    if (!made->note.isEmpty())
        program->note(made->note);
    for (const QString &line : std::as_const(launch.notes))
        program->note(line);
    // Attended before the service's own handlers: its DNS is undone before
    // the tunnel is told to be down.
    if (OpenVpnTunnel *attendant = launch.attendant ? launch.attendant(folder).release() : nullptr) {
        attendant->attach(program, account->uid);
        connect(attendant, &OpenVpnTunnel::connectedChanged, this, [this](bool connected) {
            setState(connected ? QStringLiteral("connected") : QStringLiteral("connecting"));
        });
    }
    if (!program->start(run, &error)) {
        delete program;
        removeTunnelFolder();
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
    stopLeftovers(m_config, m_program);
    m_exitCode = exitCode;
    keepSingBoxCache();
    if (const QString failure = removeTunnelFolder(); !failure.isEmpty() && m_program)
        m_program->note(failure);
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

QCoro::Task<> TunnelService::answerStop(QDBusMessage call, CallBounds::Ticket ticket)
{
    const std::optional<Caller> caller = co_await admit(call, ticket, true, true);
    if (!caller)
        co_return;
    QPointer<TunnelProgram> program = m_program;
    if (m_state == QLatin1String("blocked")) {
        if (const QString failure = removeRules(); !failure.isEmpty()) {
            refuse(call, tunnelbus::firewallFailed, failure);
            co_return;
        }
        stopLeftovers(m_config, m_program);
        m_killSwitchState.clearTunnelMeantUp();
        setState(QStringLiteral("down"));
        m_bus.send(call.createReply(QVariantList{true}));
        co_return;
    }
    if (!tunnelRunning()) {
        if (!m_starting)
            stopLeftovers(m_config, m_program);
        m_bus.send(call.createReply(QVariantList{false}));
        co_return;
    }
    m_stopping = true;
    co_await m_lifetime.guard(program->stop());
    m_stopping = false;
    // Its end swept already; a stop sweeps however it found the tunnel.
    if (!tunnelRunning() && !m_starting)
        stopLeftovers(m_config, m_program);
    m_bus.send(call.createReply(QVariantList{true}));
}

QCoro::Task<> TunnelService::answerSetKillSwitch(QDBusMessage call, CallBounds::Ticket ticket, KillSwitchSetting setting)
{
    const std::optional<Caller> caller = co_await admit(call, ticket, true, false);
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

QCoro::Task<> TunnelService::answerStatus(QDBusMessage call, CallBounds::Ticket ticket)
{
    const std::optional<Caller> caller = co_await admit(call, ticket, false, false);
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

QCoro::Task<> TunnelService::answerSingBoxVersion(QDBusMessage call, CallBounds::Ticket ticket)
{
    const std::optional<Caller> caller = co_await admit(call, ticket, false, false);
    if (!caller)
        co_return;
    // Only a trusted program is run, also for its version.
    if (const QString reason = untrustedProgramReason(m_config.singbox); !reason.isEmpty()) {
        refuse(call, tunnelbus::programRefused, QStringLiteral("%1 is not run: %2").arg(m_config.singbox, reason));
        co_return;
    }
    const duvuzero::SingBoxVersion version = co_await SingBoxVersionReader::instance().read(m_config.singbox);
    if (!version.ok()) {
        refuse(call, tunnelbus::programRefused, version.refusal);
        co_return;
    }
    m_bus.send(call.createReply(QVariantList{version.versionText(), version.tags.join(QLatin1Char(','))}));
}

QCoro::Task<> TunnelService::answerOutput(QDBusMessage call, CallBounds::Ticket ticket, qint64 after)
{
    const std::optional<Caller> caller = co_await admit(call, ticket, false, true);
    if (!caller)
        co_return;
    qint64 next = after;
    const QStringList lines = m_program ? m_program->linesAfter(after, &next) : QStringList();
    m_bus.send(call.createReply(QVariantList{lines, next}));
}

QCoro::Task<> TunnelService::answerWatch(QDBusMessage call, CallBounds::Ticket ticket)
{
    const std::optional<Caller> caller = co_await admit(call, ticket, false, true);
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

QString TunnelService::removeTunnelFolder()
{
    if (m_folderName.isEmpty())
        return {};
    QString error;
    if (!m_folders.remove(m_folderName, &error))
        return error;
    m_folderName.clear();
    return {};
}

} // namespace duvuzero
