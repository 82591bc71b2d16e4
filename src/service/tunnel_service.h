#pragma once
// The service's object on the system bus (see tunnel_bus_names.h for the
// interface). Every call is checked with polkit for its caller; the user
// who starts a tunnel owns it: only that user or root may stop it, read its
// output or hear its signals, which go to the owner's bus names alone.
// Calls are answered when their checks and work are done (delayed replies),
// so the service keeps serving others meanwhile. A slot itself only checks
// what costs nothing (the size of the input, the caller's bound of calls,
// call_bounds.h) and refuses at once what is over; nothing the caller sent
// is read before polkit has let the caller act.
#include "core/lifetime.h"
#include "service/call_bounds.h"
#include "service/blocked_table_watch.h"
#include "service/caller_check.h"
#include "service/caller_uids.h"
#include "service/firewall.h"
#include "service/kill_switch_rules.h"
#include "service/kill_switch_state.h"
#include "service/openvpn_tunnel.h"
#include "service/service_config.h"
#include "service/singbox_cache.h"
#include "service/tunnel_bus_names.h"
#include "service/tunnel_folder.h"
#include "service/tunnel_program.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

namespace duvuzero {

class TunnelService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.duvuzero.Tunnel1")

public:
    TunnelService(ServiceConfig config, QDBusConnection bus, QObject *parent = nullptr);
    ~TunnelService() override;

public slots:
    void StartSingBox(const QString &configuration);
    void StartOpenVpn(const QString &profile, const QString &username, const QString &password);
    bool Stop();
    QString Status(QString &protocol, qint64 &sinceMs, qint64 &pid, int &exitCode);
    // The release and tags of the service's sing-box (tunnel_bus_names.h).
    QString SingBoxVersion(QString &tags);
    QStringList Output(qint64 after, qint64 &next);
    void Watch();
    void SetKillSwitch(bool enabled, bool allowLocalNetwork);

    // At the service's start: a table of ours left by an earlier run is
    // kept, the state "blocked", only when the stored switch is on and a
    // tunnel was meant to be up; otherwise it is removed.
    // What it did, for the service's log; empty when there was nothing to do.
    QString takeOverFirewall();

private:
    // What a start needs besides the checks shared by every start.
    struct Launch {
        QString protocol;
        QString program;
        QStringList arguments;
        // File name -> content, written into the tunnel's private folder.
        QList<QPair<QString, QByteArray>> files;
        // Why the caller's input is refused (told once the caller is admitted).
        QString invalid;
        // Why a program the tunnel program runs in turn is refused.
        QString helperRefusal;
        // Makes what the service does beside the program while it runs, for
        // the tunnel's folder (its name is new for each start); without one
        // the tunnel counts as connected once the program has started.
        std::function<std::unique_ptr<OpenVpnTunnel>(const QString &folder)> attendant;
        // What the kill switch lets through for it; `endpointProblem` says
        // why it cannot be known, which refuses a start with the switch on.
        QList<ServerEndpoint> endpoints;
        QString device;
        QString endpointProblem;
        // The file name of the cache sing-box keeps in its folder, carried
        // from one of the owner's tunnels to the next; empty: none.
        QString cacheFile;
        // Lines of the service's own for the tunnel's output.
        QStringList notes;
        // ENABLE_DEPRECATED_* names set to "true" in the program's
        // environment: for sing-box, those of the release the service read
        // from its own program (never the caller's word).
        QStringList variables;
    };

    // What a start runs, read from its call's arguments once the caller is
    // admitted.
    using LaunchPlan = Launch (TunnelService::*)(const QVariantList &arguments);
    Launch planSingBox(const QVariantList &arguments);
    Launch planOpenVpnStart(const QVariantList &arguments);

    // Each holds its call's place (`ticket`) until it has answered.
    QCoro::Task<> answerStart(QDBusMessage call, CallBounds::Ticket ticket, LaunchPlan plan);
    QCoro::Task<> answerStop(QDBusMessage call, CallBounds::Ticket ticket);
    QCoro::Task<> answerStatus(QDBusMessage call, CallBounds::Ticket ticket);
    QCoro::Task<> answerSingBoxVersion(QDBusMessage call, CallBounds::Ticket ticket);
    QCoro::Task<> answerOutput(QDBusMessage call, CallBounds::Ticket ticket, qint64 after);
    QCoro::Task<> answerWatch(QDBusMessage call, CallBounds::Ticket ticket);
    QCoro::Task<> answerSetKillSwitch(QDBusMessage call, CallBounds::Ticket ticket, KillSwitchSetting setting);

    // Puts the kill switch's rules for the current tunnel in (its server
    // names resolved first) with `allowLocal`; the error text when they are
    // not in.
    QCoro::Task<QString> applyRules(bool allowLocal);
    // Takes the table out, if it is in; the error text when it stays.
    QString removeRules();

    // In a slot: the place of the call it serves, holding about `bytes`; none,
    // and the call refused at once, when the caller is over its bound.
    std::optional<CallBounds::Ticket> enter(qint64 bytes);
    // In a slot: refuses the call at once with InvalidInput when `problem`
    // says why; false when there is none.
    bool refusedAtOnce(const QString &problem);
    // The caller as polkit and the bus see it; refuses the call and gives
    // none when it may not act, or (`ownerOnly`) when a tunnel of another
    // user runs and it is not root, or when its user is over its bound once
    // the bus has told who it is.
    QCoro::Task<std::optional<Caller>> admit(QDBusMessage call, CallBounds::Ticket &ticket, bool interactive,
                                             bool ownerOnly);
    // Starts the program in a fresh private folder of the tunnel user;
    // the error text when it cannot.
    QString launchProgram(Launch &launch);
    void onExit(int exitCode);
    // sing-box's cache across the owner's tunnels (tunnel_service_cache.cpp):
    // the kept one added to the files of a start, and the one the ended
    // tunnel leaves copied out of its folder before the folder goes.
    void restoreSingBoxCache(Launch &launch, uint owner);
    void keepSingBoxCache();
    // Removes the last tunnel's folder; the error text when it stays (the
    // next start tries again, and is refused while it stays).
    QString removeTunnelFolder();
    void setState(const QString &state);
    // Sends a signal to the owner's names only.
    void tellWatchers(const QString &signal, const QVariantList &arguments);
    void refuse(const QDBusMessage &call, const QString &error, const QString &text);
    bool tunnelRunning() const;

    ServiceConfig m_config;
    QDBusConnection m_bus;
    CallerUids m_uids;
    CallBounds m_bounds;
    CallerCheck m_callers;

    QPointer<TunnelProgram> m_program;
    TunnelFolders m_folders;
    // The name of the last tunnel's folder while it is there.
    QString m_folderName;
    SingBoxCache m_cache;
    // The cache file the running sing-box keeps, until it is copied out.
    QString m_cacheName;
    bool m_starting = false;
    // A stop was asked for: the program's end is no drop.
    bool m_stopping = false;
    QString m_state = QStringLiteral("down");
    QString m_protocol;
    qint64 m_sinceMs = 0;
    int m_exitCode = -1;
    qint64 m_owner = -1;
    QStringList m_watchers;

    Firewall m_firewall;
    KillSwitchState m_killSwitchState;
    KillSwitchSetting m_killSwitch;
    // What the rules let through for the current tunnel (names not yet
    // resolved), or why that cannot be known.
    KillSwitchPlan m_plan;
    QString m_planProblem;
    // The addresses the rules let through for each server name.
    QHash<QString, QStringList> m_addressesOfNames;
    bool m_tableIn = false;
    // Puts the table back while the state is "blocked".
    BlockedTableWatch m_blockedWatch;

    Lifetime m_lifetime;
};

} // namespace duvuzero
