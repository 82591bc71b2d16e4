#pragma once
// What the service does beside a running openvpn: it answers openvpn's
// management interface (openvpn_management.h), applies the DNS the hook
// reports (tunnel_dns.h), and says when the tunnel is up. It watches the
// tunnel's folder and openvpn's output; both change when a socket or a
// record appears. It lives as long as the program it attends.
#include "service/openvpn_management.h"
#include "service/tunnel_dns.h"
#include "service/tunnel_program.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>

namespace duvuzero {

class OpenVpnTunnel : public QObject {
    Q_OBJECT

public:
    struct Setup {
        // The tunnel's private folder, openvpn's working folder.
        QString folder;
        QString username;
        QString password;
        TunnelDns::Setup dns;
    };

    explicit OpenVpnTunnel(Setup setup);

    // Attends `program` (not started yet), which runs as `tunnelUid`, and
    // becomes its child.
    void attach(TunnelProgram *program, uint tunnelUid);

signals:
    // true once openvpn reports the tunnel up and its DNS is applied;
    // false when it reconnects.
    void connectedChanged(bool connected);

private:
    void look();
    void onLines(const QStringList &lines);
    void onState(const QString &name);
    void onUnanswerable(const QString &kind);
    void onImpostors();
    void onExit();
    void setReportedUp(bool up);
    void update();

    QString m_folder;
    OpenVpnManagement *m_management;
    TunnelDns *m_dns;
    QFileSystemWatcher m_watcher;
    QPointer<TunnelProgram> m_program;
    uint m_tunnelUid = 0;
    bool m_reportedUp = false;
    bool m_connected = false;
};

} // namespace duvuzero
