#pragma once
// The DNS of an OpenVPN tunnel, as its DNS hook reports it: the hook (run by
// openvpn as the tunnel user) writes a record into the tunnel's folder when
// the device comes up or goes down (dns_options.h); this reads it, checks
// every value again, and applies it as root: through systemd-resolved when
// it answers on the bus, otherwise in the managed resolver file
// (resolv_conf_file.h). Undone when the record says "down" and when the
// tunnel ends, however it ends.
#include "core/lifetime.h"
#include "dns_options.h"
#include "service/resolv_conf_file.h"
#include "service/resolved_link.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace duvuzero {

class TunnelDns : public QObject {
    Q_OBJECT

public:
    struct Setup {
        QDBusConnection bus;
        // The managed resolver file and where its content is kept.
        QString resolvConf;
        QString keptCopy;
        // The hook's record, and the device the service gave openvpn.
        QString recordPath;
        QString device;
    };

    explicit TunnelDns(Setup setup, QObject *parent = nullptr);
    // Undoes what is still applied.
    ~TunnelDns() override;

    // Reads the record when it changed and applies or undoes it.
    void check();
    // The tunnel has ended: undoes at once, and applies nothing after.
    void end();
    // No record waits to be acted on.
    bool idle() const { return !m_settling; }

signals:
    // A line for the tunnel's output: what was applied or refused.
    void note(const QString &line);
    // Every record read so far is acted on.
    void becameIdle();

private:
    enum class Backend { unknown, resolved, file };

    // Brings what is applied in line with the newest record, one step at a time.
    QCoro::Task<> settle();
    QCoro::Task<> applyUp(dnshook::DnsOptions options);
    void undo();

    Setup m_setup;
    ResolvedLink m_resolved;
    ResolvConfFile m_file;
    QByteArray m_lastRecord;
    bool m_toldUnfit = false;
    // The newest record not yet acted on.
    std::optional<dnshook::DnsOptions> m_wanted;
    Backend m_backend = Backend::unknown;
    // Something is applied (through resolved, to m_appliedIndex, or in the file).
    bool m_applied = false;
    int m_appliedIndex = 0;
    bool m_settling = false;
    bool m_ended = false;
    Lifetime m_lifetime;
};

} // namespace duvuzero
