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
#include "support/system_bus_world.h"
#include "tunnel/openvpn/netns_tunnel.h"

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

struct ServiceStatus {
    QString state;
    QString protocol;
    qint64 pid = 0;
    int exitCode = -1;
};

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// A line of /proc/PID/status without its name, white space simplified.
QString procStatusLine(qint64 pid, const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return QString::fromLatin1(line.mid(name.size() + 1).simplified());
    }
    return {};
}

// The processes whose real uid is `uid` and that still run. A zombie runs
// nothing: the machine's init reaps an orphan late, and a world's tunnel
// user may have the uid of an earlier world's, whose orphans these are.
// Each as "PID NAME", for a failure to show.
QStringList processesOf(uint uid)
{
    QStringList found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && procStatusLine(pid, "Uid").section(u' ', 0, 0) == QString::number(uid)
            && !procStatusLine(pid, "State").startsWith(u'Z'))
            found << QStringLiteral("%1 %2").arg(pid).arg(procStatusLine(pid, "Name"));
    }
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
        QVERIFY(makeTunNodeIfNeeded());
        QVERIFY(startService());
    }

    // Each case starts with the service running and no tunnel, also after
    // a case that failed half-way.
    void init()
    {
        if (m_service.state() == QProcess::NotRunning)
            QVERIFY(startService());
        if (status().state != QLatin1String("down"))
            QCOMPARE(call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
    }

    void cleanupTestCase()
    {
        stopService();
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
        const QString reply = startOpenVpn(m_tunnel.clientProfile() + QStringLiteral("up /tmp/evil.sh\n"), serverPassword);
        QCOMPARE(reply, QStringLiteral("error %1: The profile holds a directive that is not allowed: up")
                            .arg(tunnelbus::invalidInput));
        QCOMPARE(status().state, QStringLiteral("down"));
        QCOMPARE(processesOf(m_world.tunnelUser().uid), QStringList());
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
    }

    // The server refuses the password: openvpn ends, the tunnel is "down"
    // with openvpn's exit code, and openvpn's reason is in the output.
    void wrongPasswordEndsDown()
    {
        QCOMPARE(startOpenVpn(m_tunnel.clientProfile(), QStringLiteral("not the password")), QStringLiteral("ok []"));
        QVERIFY(QTest::qWaitFor([&] { return status().state == QLatin1String("down"); }, upLimitMs));
        const ServiceStatus ended = status();
        QCOMPARE(ended.protocol, QStringLiteral("openvpn"));
        QVERIFY(ended.exitCode >= 0);
        const QString output = outputLines().join(u'\n');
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
        QCOMPARE(startOpenVpn(profile, serverPassword), QStringLiteral("ok []"));
        const ServiceStatus trying = status();
        QCOMPARE(trying.state, QStringLiteral("connecting"));
        QCOMPARE(trying.protocol, QStringLiteral("openvpn"));
        QVERIFY(trying.pid > 0);
        QCOMPARE(call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
        QCOMPARE(status().state, QStringLiteral("down"));
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
    }

    // Up through the service: traffic flows, openvpn holds CAP_NET_ADMIN
    // alone as the tunnel user, the pushed DNS is in the file; Stop by its
    // owner puts the file back byte for byte.
    void tunnelThroughTheService()
    {
        QVERIFY(connectTunnel());
        const ServiceStatus up = status();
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
        QVERIFY(!outputLines().join(u'\n').contains(serverPassword));

        QCOMPARE(call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
        QCOMPARE(status().state, QStringLiteral("down"));
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
    }

    // The client's own OpenVPN engine, as the allowed user, goes through
    // the service: connected as its status poll sees it, then disconnected,
    // the file given back.
    void clientEngineThroughTheService()
    {
        const QString profilePath = m_files.filePath(QStringLiteral("client.ovpn"));
        const QString passwordPath = m_files.filePath(QStringLiteral("password"));
        QVERIFY(startOpenVpn(m_tunnel.clientProfile(), serverPassword).startsWith(QLatin1String("ok")));
        QCOMPARE(call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
        const SystemBusWorld::Run run = m_world.runAs(m_world.allowedUser(), QStringLiteral(OPENVPN_PROBE_PATH),
                                                      {profilePath, serverUserName, passwordPath}, 160000);
        const QString said = QString::fromUtf8(run.output);
        for (const char *line : {"through-service yes\n", "accepted yes\n", "connected yes\n", "after-disconnect Disconnected"})
            QVERIFY2(said.contains(QLatin1String(line)), qPrintable(said.right(1500)));
        QCOMPARE(status().state, QStringLiteral("down"));
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
    }

    // openvpn killed outright runs no --down script: the service notices
    // its end and puts the file back itself.
    void killedOpenvpnGivesDnsBack()
    {
        QVERIFY(connectTunnel());
        QCOMPARE(fileContent(m_resolvConf), pushedResolvConf());
        QCOMPARE(::kill(static_cast<pid_t>(status().pid), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([&] { return status().state == QLatin1String("down"); }, serviceLimitMs));
        QCOMPARE(status().exitCode, 128 + SIGKILL);
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
    }

    // systemd stops the service with SIGTERM: it ends the tunnel and puts
    // the file back before it exits.
    void stoppedServiceGivesDnsBack()
    {
        QVERIFY(connectTunnel());
        QCOMPARE(fileContent(m_resolvConf), pushedResolvConf());
        m_service.terminate();
        QVERIFY(m_service.waitForFinished(serviceLimitMs));
        QCOMPARE(m_service.exitStatus(), QProcess::NormalExit);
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
        m_service.kill();
        QVERIFY(m_service.waitForFinished(serviceLimitMs));
        QVERIFY(QTest::qWaitFor([&] { return processesOf(m_world.tunnelUser().uid).isEmpty(); }, serviceLimitMs));
        QCOMPARE(fileContent(m_resolvConf), pushedResolvConf());

        QVERIFY(startService());
        QCOMPARE(fileContent(m_resolvConf), namespaceResolvConf);
        QCOMPARE(processesOf(m_world.tunnelUser().uid), QStringList());
        QCOMPARE(status().state, QStringLiteral("down"));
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

    // A TUN node every user may open, when the machine's is not one.
    [[nodiscard]] bool makeTunNodeIfNeeded()
    {
        struct stat machine {};
        if (::stat("/dev/net/tun", &machine) != 0)
            return false;
        if ((machine.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH))
            return true;
        m_tunNode = m_files.filePath(QStringLiteral("tun"));
        const QByteArray node = QFile::encodeName(m_tunNode);
        return ::mknod(node.constData(), S_IFCHR | 0666, machine.st_rdev) == 0 && ::chmod(node.constData(), 0666) == 0;
    }

    // The service inside the client namespace, on the world's bus; true
    // once it owns its name. `ip netns exec` gives it mounts of its own,
    // where the test's TUN node (if any) covers the machine's.
    [[nodiscard]] bool startService()
    {
        m_service.setProcessEnvironment(m_world.environment());
        m_service.setProcessChannelMode(QProcess::MergedChannels);
        m_service.setStandardOutputFile(m_files.filePath(QStringLiteral("service.log")), QIODevice::Append);
        QStringList command{QStringLiteral("/usr/sbin/ip"), QStringLiteral("netns"), QStringLiteral("exec"),
                            m_tunnel.clientNamespace()};
        if (!m_tunNode.isEmpty()) {
            command << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                    << QStringLiteral("mount --bind \"$1\" /dev/net/tun && shift && exec \"$@\"")
                    << QStringLiteral("sh") << m_tunNode;
        }
        command << QStringLiteral(SERVICE_PATH) << QStringLiteral("--config")
                << m_files.filePath(QStringLiteral("service.conf"));
        m_service.start(command.takeFirst(), command);
        if (!m_service.waitForStarted(serviceLimitMs))
            return false;
        return QTest::qWaitFor(
            [&] {
                return m_service.state() == QProcess::Running
                    && QDBusConnection::systemBus().interface()->isServiceRegistered(tunnelbus::serviceName).value();
            },
            serviceLimitMs);
    }

    void stopService()
    {
        if (m_service.state() == QProcess::NotRunning)
            return;
        m_service.terminate();
        if (!m_service.waitForFinished(serviceLimitMs)) {
            m_service.kill();
            m_service.waitForFinished(serviceLimitMs);
        }
    }

    // The probe's one line, run as `user`.
    QString call(const QStringList &arguments, const SystemBusWorld::User *user = nullptr) const
    {
        const SystemBusWorld::Run run
            = m_world.runAs(user ? *user : m_world.allowedUser(), QStringLiteral(TUNNEL_CALL_PATH), arguments, 160000);
        // The answer is the last line; Qt may warn before it.
        return QString::fromUtf8(run.output.trimmed().split('\n').last()).trimmed();
    }

    // StartOpenVpn as the allowed user, the profile and password in files of theirs.
    QString startOpenVpn(const QString &profile, const QString &password)
    {
        const QString profilePath = m_files.filePath(QStringLiteral("client.ovpn"));
        const QString passwordPath = m_files.filePath(QStringLiteral("password"));
        for (const auto &[path, content] : {std::pair{profilePath, profile}, std::pair{passwordPath, password}}) {
            if (!writeFile(path, content.toUtf8()) || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner)
                || ::chown(QFile::encodeName(path).constData(), m_world.allowedUser().uid, m_world.allowedUser().gid) != 0)
                return QStringLiteral("(the test could not write %1)").arg(path);
        }
        return call({QStringLiteral("start-openvpn"), profilePath, serverUserName, passwordPath});
    }

    // Started and reported "connected", with the output on failure.
    [[nodiscard]] bool connectTunnel()
    {
        const QString reply = startOpenVpn(m_tunnel.clientProfile(), serverPassword);
        if (reply != QLatin1String("ok []")) {
            qWarning("StartOpenVpn: %s", qPrintable(reply));
            return false;
        }
        if (QTest::qWaitFor([&] { return status().state == QLatin1String("connected"); }, upLimitMs))
            return true;
        qWarning("not connected; the tunnel's output:\n%s", qPrintable(outputLines().join(u'\n')));
        return false;
    }

    // Asked as root, who may read any tunnel's.
    ServiceStatus status() const
    {
        const QDBusMessage reply = QDBusConnection::systemBus().call(
            QDBusMessage::createMethodCall(tunnelbus::serviceName, tunnelbus::objectPath, tunnelbus::interfaceName,
                                           QStringLiteral("Status")),
            QDBus::Block, serviceLimitMs);
        const QVariantList values = reply.arguments();
        if (reply.type() != QDBusMessage::ReplyMessage || values.size() != 5)
            return {QStringLiteral("(no answer: %1)").arg(reply.errorMessage()), {}, 0, -1};
        return {values.at(0).toString(), values.at(1).toString(), values.at(3).toLongLong(), values.at(4).toInt()};
    }

    QStringList outputLines() const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(tunnelbus::serviceName, tunnelbus::objectPath,
                                                           tunnelbus::interfaceName, QStringLiteral("Output"));
        call.setArguments({qint64(0)});
        const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, serviceLimitMs);
        return reply.arguments().value(0).toStringList();
    }

    SystemBusWorld m_world;
    NetnsTunnel m_tunnel;
    QTemporaryDir m_files;
    QString m_resolvConf;
    bool m_madeResolvConf = false;
    bool m_madeNetnsFolder = false;
    QString m_runtimeDir;
    QString m_tunNode;
    QProcess m_service;
};

QTEST_GUILESS_MAIN(TestOpenvpnThroughService)
#include "test_openvpn_through_service.moc"
