// A real OpenVPN tunnel between two network namespaces (NetnsTunnel), run
// by the tunnel service for a user polkit allows, on a private system bus
// (SystemBusWorld). The service runs inside the client namespace and
// manages that namespace's resolver file (/etc/netns/<ns>/resolv.conf),
// since no systemd-resolved answers there. Checked: the tunnel carries
// traffic, openvpn runs as the tunnel user with CAP_NET_ADMIN alone, the
// server's pushed DNS is in the file while up and the old content is back
// byte for byte after a stop, after a kill of openvpn, when the service is
// stopped, and after a kill of the service once it starts again; a refused
// profile starts nothing; a wrong password ends "down" with openvpn's
// reason in the output.
// Needs root and /dev/net/tun; skipped with the reason elsewhere. openvpn
// opens /dev/net/tun as the tunnel user: where the machine's node is not
// open to every user (udev makes it 0666; a container may not), the
// service sees a node of the test's own that is, mounted over it in the
// namespace's private mounts only.
#include "service/tunnel_bus_names.h"
#include "namespaced_service.h"
#include "support/system_bus_leftovers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

const QString serverUserName = QStringLiteral("vpnuser");
const QString serverPassword = QStringLiteral("right \"horse\" battery");
// The namespace's own resolver file, with odd bytes: no final line feed.
const QByteArray namespaceResolvConf = "# the namespace's own\nnameserver 192.0.2.53\noptions timeout:1";
constexpr int upLimitMs = 60000;
constexpr int serviceLimitMs = 30000;

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// A line of /proc/PID/status without its name, white space simplified.
QString procStatusLine(qint64 pid, const QByteArray &name)
{
    return QString::fromLatin1(worldparts::statusField(pid, name).simplified());
}

// The running processes of `uid`, each as "PID NAME", for a failure to show.
QStringList processesOf(uint uid)
{
    QStringList found;
    for (qint64 pid : worldparts::livingProcessesOf(uid))
        found << QStringLiteral("%1 %2").arg(pid).arg(procStatusLine(pid, "Name"));
    return found;
}

} // namespace

class TestOpenvpnThroughService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString reason = SystemBusWorld::unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        if (const QString reason = NetnsTunnel::missingPrerequisite(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        QVERIFY2(m_world.start(), qPrintable(m_world.error()));
        QVERIFY2(m_tunnel.up(serverUserName, serverPassword), "the OpenVPN server did not start");
        QVERIFY(m_files.isValid());
        // The users of the world read what is theirs in here.
        QVERIFY(QFile::setPermissions(m_files.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          | QFile::ReadOther | QFile::ExeOther));

        // Made before the service enters the namespace: `ip netns exec`
        // mounts it over /etc/resolv.conf only when it exists.
        m_resolvConf = QStringLiteral("/etc/netns/%1/resolv.conf").arg(m_tunnel.clientNamespace());
        m_madeNetnsFolder = !QFileInfo::exists(QStringLiteral("/etc/netns"));
        QVERIFY(QDir().mkpath(QFileInfo(m_resolvConf).path()));
        m_madeResolvConf = true;
        QVERIFY(writeFile(m_resolvConf, namespaceResolvConf));

        m_runtimeDir = QStringLiteral("/run/dvz-ovpn-%1").arg(QCoreApplication::applicationPid());
        const QByteArray config = QStringLiteral("openvpn = /usr/sbin/openvpn\ntunnel_user = %1\nruntime_dir = %2\n"
                                                 "resolv_conf = %3\n")
                                      .arg(m_world.tunnelUser().name, m_runtimeDir, m_resolvConf)
                                      .toUtf8();
        QVERIFY(writeFile(m_files.filePath(QStringLiteral("service.conf")), config));
        QVERIFY(m_service.makeTunNodeIfNeeded());
        QVERIFY(m_service.start());
    }

    // Each case starts with the service running and no tunnel, also after
    // a case that failed half-way.
    void init()
    {
        if (m_service.process().state() == QProcess::NotRunning)
            QVERIFY(m_service.start());
        if (m_service.status().state != QLatin1String("down"))
            QCOMPARE(m_service.call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
    }

    void cleanupTestCase()
    {
        m_service.stop();
        m_tunnel.down();
        if (!m_runtimeDir.isEmpty())
            QDir(m_runtimeDir).removeRecursively();
        if (m_madeResolvConf)
            QDir(QFileInfo(m_resolvConf).path()).removeRecursively();
        if (m_madeNetnsFolder)
            QDir().rmdir(QStringLiteral("/etc/netns"));
    }

    // A profile the check refuses: InvalidInput names the directive, never
    // its value, and nothing runs.
    void refusedProfileStartsNothing()
    {
        const QString reply = m_service.startOpenVpn(m_tunnel.clientProfile() + QStringLiteral("up /tmp/evil.sh\n"),
                                                     serverUserName, serverPassword);
        QCOMPARE(reply, QStringLiteral("error %1: The profile holds a directive that is not allowed: up")
                            .arg(tunnelbus::invalidInput));
        QCOMPARE(m_service.status().state, QStringLiteral("down"));
        QCOMPARE(processesOf(m_world.tunnelUser().uid), QStringList());
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
    }

    // The server refuses the password: openvpn ends, the tunnel is "down"
    // with openvpn's exit code, and openvpn's reason is in the output.
    void wrongPasswordEndsDown()
    {
        QCOMPARE(m_service.startOpenVpn(m_tunnel.clientProfile(), serverUserName, QStringLiteral("not the password")),
                 QStringLiteral("ok []"));
        QVERIFY(QTest::qWaitFor([&] { return m_service.status().state == QLatin1String("down"); }, upLimitMs));
        const ServiceStatus ended = m_service.status();
        QCOMPARE(ended.protocol, QStringLiteral("openvpn"));
        QVERIFY(ended.exitCode >= 0);
        const QString output = m_service.outputLines().join(u'\n');
        QVERIFY2(output.contains(QStringLiteral("AUTH_FAILED")), qPrintable(output));
        QVERIFY(output.contains(
            QStringLiteral("duvuzero-service: openvpn reports that the server refused the user name or password")));
        QVERIFY(!output.contains(QStringLiteral("not the password")));
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
    }

    // No server answers: openvpn runs and keeps trying, the tunnel stays
    // "connecting" (not "connected") until its owner stops it.
    void unansweredTunnelStaysConnecting()
    {
        QString profile = m_tunnel.clientProfile();
        QVERIFY(profile.contains(QStringLiteral(" 1194\n")));
        profile.replace(QStringLiteral(" 1194\n"), QStringLiteral(" 1195\n"));
        QCOMPARE(m_service.startOpenVpn(profile, serverUserName, serverPassword), QStringLiteral("ok []"));
        const ServiceStatus trying = m_service.status();
        QCOMPARE(trying.state, QStringLiteral("connecting"));
        QCOMPARE(trying.protocol, QStringLiteral("openvpn"));
        QVERIFY(trying.pid > 0);
        QCOMPARE(m_service.call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
        QCOMPARE(m_service.status().state, QStringLiteral("down"));
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
    }

    // Up through the service: traffic flows, openvpn holds CAP_NET_ADMIN
    // alone as the tunnel user, the pushed DNS is in the file; Stop by its
    // owner puts the file back byte for byte.
    void tunnelThroughTheService()
    {
        QVERIFY(connectTunnel());
        const ServiceStatus up = m_service.status();
        QCOMPARE(up.protocol, QStringLiteral("openvpn"));
        const QString uid = QString::number(m_world.tunnelUser().uid);
        QCOMPARE(procStatusLine(up.pid, "Uid"), QStringList(4, uid).join(u' '));
        QCOMPARE(procStatusLine(up.pid, "CapEff"), QStringLiteral("0000000000001000"));
        QCOMPARE(procStatusLine(up.pid, "CapPrm"), QStringLiteral("0000000000001000"));
        QCOMPARE(procStatusLine(up.pid, "NoNewPrivs"), QStringLiteral("1"));
        QCOMPARE(m_tunnel.inClient({QStringLiteral("ping"), QStringLiteral("-c"), QStringLiteral("3"), QStringLiteral("-W"),
                                    QStringLiteral("3"), m_tunnel.serverTunnelAddress()}),
                 0);
        QCOMPARE(fileContent(m_resolvConf), pushedResolvConf());
        QVERIFY(!m_service.outputLines().join(u'\n').contains(serverPassword));

        QCOMPARE(m_service.call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
        QCOMPARE(m_service.status().state, QStringLiteral("down"));
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
    }

    // The client's own OpenVPN engine, as the allowed user, goes through
    // the service: connected as its status poll sees it, then disconnected,
    // the file given back.
    void clientEngineThroughTheService()
    {
        const QString profilePath = m_files.filePath(QStringLiteral("client.ovpn"));
        const QString passwordPath = m_files.filePath(QStringLiteral("password"));
        QVERIFY(m_service.startOpenVpn(m_tunnel.clientProfile(), serverUserName, serverPassword).startsWith(QLatin1String("ok")));
        QCOMPARE(m_service.call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
        const SystemBusWorld::Run run = m_world.runAs(m_world.allowedUser(), QStringLiteral(OPENVPN_PROBE_PATH),
                                                      {profilePath, serverUserName, passwordPath}, 160000);
        const QString said = QString::fromUtf8(run.output);
        for (const char *line : {"through-service yes\n", "accepted yes\n", "connected yes\n", "after-disconnect Disconnected"})
            QVERIFY2(said.contains(QLatin1String(line)), qPrintable(said.right(1500)));
        QCOMPARE(m_service.status().state, QStringLiteral("down"));
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
    }

    // openvpn killed outright runs no --down script: the service notices
    // its end and puts the file back itself.
    void killedOpenvpnGivesDnsBack()
    {
        QVERIFY(connectTunnel());
        QCOMPARE(fileContent(m_resolvConf), pushedResolvConf());
        QCOMPARE(::kill(static_cast<pid_t>(m_service.status().pid), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([&] { return m_service.status().state == QLatin1String("down"); }, serviceLimitMs));
        QCOMPARE(m_service.status().exitCode, 128 + SIGKILL);
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
    }

    // systemd stops the service with SIGTERM: it ends the tunnel and puts
    // the file back before it exits.
    void stoppedServiceGivesDnsBack()
    {
        QVERIFY(connectTunnel());
        QCOMPARE(fileContent(m_resolvConf), pushedResolvConf());
        m_service.process().terminate();
        QVERIFY(m_service.process().waitForFinished(serviceLimitMs));
        QCOMPARE(m_service.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
        QVERIFY(!QFile::exists(m_runtimeDir + QStringLiteral("/resolv.conf.kept")));
        QCOMPARE(processesOf(m_world.tunnelUser().uid), QStringList());
    }

    // The service killed while the tunnel is up can put nothing back then;
    // openvpn ends with it, and the next start of the service puts the file
    // back from the copy it kept.
    void killedServiceGivesDnsBackAtItsNextStart()
    {
        QVERIFY(connectTunnel());
        QCOMPARE(fileContent(m_resolvConf), pushedResolvConf());
        m_service.process().kill();
        QVERIFY(m_service.process().waitForFinished(serviceLimitMs));
        QVERIFY(QTest::qWaitFor([&] { return processesOf(m_world.tunnelUser().uid).isEmpty(); }, serviceLimitMs));
        QCOMPARE(fileContent(m_resolvConf), pushedResolvConf());

        QVERIFY(m_service.start());
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
        QCOMPARE(processesOf(m_world.tunnelUser().uid), QStringList());
        QCOMPARE(m_service.status().state, QStringLiteral("down"));
    }

private:
    static bool writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    }

    QByteArray pushedResolvConf() const
    {
        return "# Written by duvuzero-service while its OpenVPN tunnel is up; the previous\n"
               "# content comes back when the tunnel ends.\n"
               "nameserver "
            + m_tunnel.serverTunnelAddress().toUtf8() + "\nsearch vpn.test\n";
    }

    // Started and reported "connected", with the output on failure.
    [[nodiscard]] bool connectTunnel()
    {
        const QString reply = m_service.startOpenVpn(m_tunnel.clientProfile(), serverUserName, serverPassword);
        if (reply != QLatin1String("ok []")) {
            qWarning("StartOpenVpn: %s", qPrintable(reply));
            return false;
        }
        if (QTest::qWaitFor([&] { return m_service.status().state == QLatin1String("connected"); }, upLimitMs))
            return true;
        qWarning("not connected; the tunnel's output:\n%s", qPrintable(m_service.outputLines().join(u'\n')));
        return false;
    }

    SystemBusWorld m_world;
    NetnsTunnel m_tunnel;
    QTemporaryDir m_files;
    QString m_resolvConf;
    bool m_madeResolvConf = false;
    bool m_madeNetnsFolder = false;
    QString m_runtimeDir;
    NamespacedService m_service{m_world, m_tunnel, m_files, QStringLiteral(SERVICE_PATH),
                                QStringLiteral(TUNNEL_CALL_PATH)};
};

QTEST_GUILESS_MAIN(TestOpenvpnThroughService)
#include "test_openvpn_through_service.moc"
