#pragma once
// The client's side of the privileged tunnel service on the system bus
// (names in service/tunnel_bus_names.h). A client that is not root goes
// through it when it answers; then the service, not the client, runs the
// tunnel program, and the tunnel outlives the client.
#include "core/lifetime.h"
#include "core/singbox_version.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <memory>
#include <stdexcept>

class QDBusServiceWatcher;

namespace duvuzero {

// A call the service refused or could not answer.
class TunnelServiceError : public std::runtime_error {
public:
    TunnelServiceError(const QString &name, const QString &text);
    QString name;
    // polkit refused the caller, or the tunnel is another user's.
    bool permissionDenied() const;
    // The firewall's rules could not go in or out.
    bool firewallFailed() const;
};

class TunnelServiceClient : public QObject {
    Q_OBJECT

public:
    struct Status {
        QString state = QStringLiteral("down");
        QString protocol;
        qint64 sinceMs = 0;
        qint64 pid = 0;
        int exitCode = -1;
        bool running() const { return pid > 0; }
    };

    explicit TunnelServiceClient(QDBusConnection bus, QObject *parent = nullptr);
    ~TunnelServiceClient() override;

    // A client of the service on the system bus when this client should go
    // through it: it is not root (root runs the programs itself, as in a
    // development run) and the service is running or can be started by the
    // bus; none otherwise. DUVUZERO_TUNNEL_SERVICE=on or =off overrides
    // both. Root never touches the system bus here.
    static std::unique_ptr<TunnelServiceClient> forThisClient();

    // Each throws TunnelServiceError when the service refuses or is gone.
    QCoro::Task<> startSingBox(QString configuration);
    QCoro::Task<> startOpenVpn(QString profile, QString username, QString password);
    // The release and tags of the service's own sing-box; a refusal (the
    // service's ProgramRefused) comes back as the version's refusal.
    QCoro::Task<SingBoxVersion> singBoxVersion();
    // True when a tunnel ran and has ended.
    QCoro::Task<bool> stop();
    QCoro::Task<Status> status();
    // The same, waiting at most `limitMs` with nothing else running (the
    // start-up check, which answers at once).
    Status statusNow(int limitMs = 2000);
    // From now on this client hears the tunnel's signals.
    QCoro::Task<> watch();
    // The kill switch for every tunnel, kept by the service; in force at
    // once (FirewallFailed when the running tunnel's rules cannot go in).
    QCoro::Task<> setKillSwitch(bool enabled, bool allowLocalNetwork);

signals:
    void statusChanged(const duvuzero::TunnelServiceClient::Status &status);
    void outputAdded(const QStringList &lines);
    // The service left the bus: its tunnel program ended with it.
    void serviceGone();

private slots:
    void onStatusChanged(const QString &state, const QString &protocol, qint64 sinceMs, qint64 pid, int exitCode);
    void onOutputAdded(const QStringList &lines);

private:
    QCoro::Task<QDBusMessage> call(QString method, QVariantList arguments, int limitMs);

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    Lifetime m_lifetime;
};

} // namespace duvuzero
