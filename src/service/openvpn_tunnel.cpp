// openvpn's attendant: management, DNS and the connected state.
#include "service/openvpn_tunnel.h"

#include "core/async.h"
#include "service/openvpn_launch.h"

namespace duvuzero {

namespace {

// A kind of credentials as openvpn named it, fit for one output line.
QString shown(QString text)
{
    text.truncate(40);
    for (QChar &c : text) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    return text;
}

} // namespace

OpenVpnTunnel::OpenVpnTunnel(Setup setup)
    : m_folder(setup.folder)
    , m_management(new OpenVpnManagement(setup.folder + QLatin1Char('/') + openvpnfiles::managementSocket,
                                         std::move(setup.username), std::move(setup.password), this))
    , m_dns(new TunnelDns(std::move(setup.dns), this))
{
    connect(m_management, &OpenVpnManagement::stateChanged, this, &OpenVpnTunnel::onState);
    connect(m_management, &OpenVpnManagement::unanswerable, this, &OpenVpnTunnel::onUnanswerable);
    connect(m_management, &OpenVpnManagement::gaveUp, this, &OpenVpnTunnel::onImpostors);
    connect(m_dns, &TunnelDns::becameIdle, this, &OpenVpnTunnel::update);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &OpenVpnTunnel::look);
}

void OpenVpnTunnel::attach(TunnelProgram *program, uint tunnelUid)
{
    setParent(program);
    m_program = program;
    m_tunnelUid = tunnelUid;
    m_watcher.addPath(m_folder);
    // Lines of the service's own about this tunnel go among openvpn's.
    connect(m_management, &OpenVpnManagement::note, program, &TunnelProgram::note);
    connect(m_dns, &TunnelDns::note, program, &TunnelProgram::note);
    connect(program, &TunnelProgram::linesAdded, this, &OpenVpnTunnel::onLines);
    connect(program, &TunnelProgram::exited, this, &OpenVpnTunnel::onExit);
}

void OpenVpnTunnel::look()
{
    if (m_program && !m_program->running())
        return;
    m_dns->check();
    // openvpn itself listens on its management socket.
    if (m_program)
        m_management->tryConnect({m_tunnelUid, m_program->pid()});
}

void OpenVpnTunnel::onLines(const QStringList &lines)
{
    look();
    // openvpn says so once the device, its addresses, routes and the hook
    // are done, also when the management interface has gone quiet.
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("Initialization Sequence Completed")))
            setReportedUp(true);
    }
}

void OpenVpnTunnel::onState(const QString &name)
{
    if (name == QLatin1String("CONNECTED")) {
        // The hook has run by now: its record is read before the tunnel counts as up.
        m_dns->check();
        setReportedUp(true);
    } else if (name == QLatin1String("RECONNECTING")) {
        setReportedUp(false);
    }
}

void OpenVpnTunnel::onUnanswerable(const QString &kind)
{
    if (!m_program)
        return;
    m_program->note(QStringLiteral("openvpn asks for a password the service was not given (%1); it is stopped")
                        .arg(shown(kind)));
    detach(m_program->stop(), QStringLiteral("openvpn stop"));
}

// The socket is not openvpn's, again and again: without its management
// interface openvpn holds, so it is stopped.
void OpenVpnTunnel::onImpostors()
{
    if (!m_program)
        return;
    m_program->note(QStringLiteral("openvpn's management interface cannot be reached; it is stopped"));
    detach(m_program->stop(), QStringLiteral("openvpn stop"));
}

void OpenVpnTunnel::onExit()
{
    m_watcher.removePath(m_folder);
    m_management->close();
    m_dns->end();
}

void OpenVpnTunnel::setReportedUp(bool up)
{
    m_reportedUp = up;
    update();
}

// Up counts once the DNS the hook reported is in place: no query goes to
// the local network's resolvers meanwhile.
void OpenVpnTunnel::update()
{
    const bool connected = m_reportedUp && m_dns->idle();
    if (connected == m_connected || (m_program && !m_program->running()))
        return;
    m_connected = connected;
    emit connectedChanged(connected);
}

} // namespace duvuzero
