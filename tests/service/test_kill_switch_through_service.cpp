// The kill switch, proven with the real service, openvpn and nftables in
// three network namespaces (NetnsTunnel with its outside host): the client
// (the service runs there), the VPN server, which NATs what leaves the
// tunnel, and an outside host with an IPv4 and an IPv6 address and a UDP
// responder on a service port and on the DNS port, which answers with the
// address it sees. With the switch on, nothing reaches the outside host but
// through the tunnel, also after openvpn is killed and across a restart of
// the service, until a stop; with it off, nothing is blocked and nft never
// runs; a start it cannot protect is refused. The namespaces (and with them
// every table) are removed at the end, also after a failure. The client's
// own road (kill_switch_client_probe) shows the blocking and ends it.
#include "core/json.h"
#include "service/tunnel_bus_names.h"
#include "namespaced_service.h"
#include "support/system_bus_leftovers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace duvuzero;
using namespace duvuzero::testing;

// Named apart: the test runner may compile this file with others in one unit.
namespace killswitchservicetest {

namespace {

const QString serverUserName = QStringLiteral("vpnuser");
const QString serverPassword = QStringLiteral("kill switch test");
const QString servicePort = QStringLiteral("7000");
const QString dnsPort = QStringLiteral("53");
const QString nftProgram = QStringLiteral("/usr/sbin/nft");
const QString serverName = QStringLiteral("vpn-server.test");
constexpr int upLimitMs = 60000;
constexpr int serviceLimitMs = 30000;
constexpr int reachLimitMs = 20000;

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Processes of `uid` that still run (a zombie runs nothing).
int runningProcessesOf(uint uid)
{
    return static_cast<int>(worldparts::livingProcessesOf(uid).size());
}

} // namespace

class TestKillSwitchThroughService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString reason = SystemBusWorld::unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        if (const QString reason = NetnsTunnel::missingPrerequisite(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        if (::access(qPrintable(nftProgram), X_OK) != 0)
            QSKIP("needs nft (scripts/setup installs nftables)");
        QVERIFY2(m_world.start(), qPrintable(m_world.error()));
        qputenv("OVPN_TEST_OUTSIDE", "1");
        QVERIFY2(m_tunnel.up(serverUserName, serverPassword), "the OpenVPN server did not start");
        QVERIFY(m_files.isValid());
        QVERIFY(QFile::setPermissions(m_files.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          | QFile::ReadOther | QFile::ExeOther));
        // The outside host's responder, and the server's at its tunnel address.
        for (auto [process, ns] : {std::pair{&m_outsideResponder, m_tunnel.outsideNamespace()},
                                   std::pair{&m_serverResponder, m_tunnel.serverNamespace()}}) {
            process->start(QStringLiteral("/usr/sbin/ip"),
                           {QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral(UDP_PROBE_PATH),
                            QStringLiteral("serve"), servicePort, dnsPort});
            QVERIFY(process->waitForReadyRead(serviceLimitMs));
        }
        // A logging nft shows whether nft ran at all.
        QVERIFY(writeFile(loggingNft(), QStringLiteral("#!/bin/sh\necho \"$*\" >> %1\nexec %2 \"$@\"\n")
                                             .arg(nftLog(), nftProgram)
                                             .toUtf8()));
        QVERIFY(QFile::setPermissions(loggingNft(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                        | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(pointNftAt(nftProgram));

        m_runtimeDir = QStringLiteral("/run/dvz-ks-%1").arg(QCoreApplication::applicationPid());
        // openvpn's DNS goes to a resolver file of the test's own.
        // The sing-box stand-in as an installed sing-box: root's, in a folder only root changes.
        QVERIFY(QFile::copy(QStringLiteral(FAKE_SINGBOX_PATH), m_files.filePath(QStringLiteral("sing-box"))));
        const QByteArray config = QStringLiteral("openvpn = /usr/sbin/openvpn\ntunnel_user = %1\nruntime_dir = %2\n"
                                                 "resolv_conf = %3\nnft = %4\nsingbox = %5\ncache_dir = %6\n")
                                      .arg(m_world.tunnelUser().name, m_runtimeDir,
                                           m_files.filePath(QStringLiteral("resolv.conf")), nftLink(),
                                           m_files.filePath(QStringLiteral("sing-box")),
                                           m_files.filePath(QStringLiteral("cache")))
                                      .toUtf8();
        QVERIFY(writeFile(m_files.filePath(QStringLiteral("resolv.conf")), "nameserver 192.0.2.53\n"));
        QVERIFY(writeFile(m_files.filePath(QStringLiteral("service.conf")), config));
        // A name for the server, in the namespace's own hosts file, which
        // `ip netns exec` mounts over /etc/hosts when it exists at the
        // service's start.
        m_hosts = QStringLiteral("/etc/netns/%1/hosts").arg(m_tunnel.clientNamespace());
        m_madeNetnsFolder = !QFileInfo::exists(QStringLiteral("/etc/netns"));
        QVERIFY(QDir().mkpath(QFileInfo(m_hosts).path()));
        m_madeHosts = true;
        QVERIFY(writeFile(m_hosts, QStringLiteral("127.0.0.1 localhost\n%1 %2\n")
                                       .arg(serverAddress(), serverName)
                                       .toUtf8()));
        QVERIFY(m_service.makeTunNodeIfNeeded());
        QVERIFY(m_service.start());
    }

    // Each case starts with the service running, no tunnel, the switch off,
    // the real nft and no table, also after a case that failed half-way.
    void init()
    {
        QVERIFY(pointNftAt(nftProgram));
        if (m_service.process().state() == QProcess::NotRunning)
            QVERIFY(m_service.start());
        if (m_service.status().state != QLatin1String("down"))
            QCOMPARE(m_service.call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("off")}), QStringLiteral("ok []"));
        QVERIFY(!tableIn());
        QFile::remove(nftLog());
    }

    void cleanupTestCase()
    {
        m_service.stop();
        for (QProcess *responder : {&m_outsideResponder, &m_serverResponder}) {
            responder->kill();
            responder->waitForFinished(serviceLimitMs);
        }
        m_tunnel.down();
        if (!m_runtimeDir.isEmpty())
            QDir(m_runtimeDir).removeRecursively();
        if (m_madeHosts)
            QDir(QFileInfo(m_hosts).path()).removeRecursively();
        if (m_madeNetnsFolder)
            QDir().rmdir(QStringLiteral("/etc/netns"));
    }

    // A profile naming its server: the service resolves the name, lets
    // the addresses through and hands openvpn those addresses, whose own
    // look-up of the name the rules would drop.
    void namedOpenVpnServerIsPinned()
    {
        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("on"), QStringLiteral("no-local")}),
                 QStringLiteral("ok []"));
        QString profile = m_tunnel.clientProfile();
        profile.replace(QStringLiteral("remote %1 ").arg(serverAddress()), QStringLiteral("remote %1 ").arg(serverName));
        QVERIFY(profile.contains(serverName));
        QVERIFY(connectTunnel(profile));
        // In the tunnel's folder, fresh for each start; its tmpfs is mounted
        // where the service runs (`ip netns exec` gives it a mount namespace
        // of its own), seen through its root.
        const QStringList folders = QDir(m_runtimeDir).entryList({QStringLiteral("tunnel.*")}, QDir::Dirs);
        QCOMPARE(folders.size(), 1);
        QFile written(QStringLiteral("/proc/%1/root").arg(m_service.process().processId()) + m_runtimeDir
                      + QLatin1Char('/') + folders.first() + QStringLiteral("/profile.ovpn"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        QVERIFY2(text.contains("\nremote " + serverAddress().toUtf8() + " 1194\n"), text.constData());
        QVERIFY(!text.contains("remote " + serverName.toUtf8()));
        QCOMPARE(m_service.call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
        QVERIFY(!tableIn());
    }

    // Before a tunnel the switch blocks nothing; connected, the outside
    // host is reached only through the tunnel; after a kill of openvpn it
    // is not reached at all and the service says "blocked"; a stop opens
    // the way again and leaves no table.
    void blocksAllButTheTunnelUntilStopped()
    {
        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("on"), QStringLiteral("no-local")}),
                 QStringLiteral("ok []"));
        QVERIFY(answersDirectly(m_tunnel.outsideAddress(), servicePort));
        QVERIFY(answersDirectly(m_tunnel.outsideAddress6(), servicePort));
        QVERIFY(!tableIn());

        QVERIFY(connectTunnel());
        QVERIFY(tableIn());
        QVERIFY(routeOutsideThroughTunnel());
        // The outside host sees the server's address: the packet came through the tunnel.
        QVERIFY(answered(m_tunnel.outsideAddress(), servicePort, {}, m_tunnel.serverOutsideAddress()));
        QVERIFY(!answers(m_tunnel.outsideAddress(), servicePort, m_tunnel.clientDevice()));
        QVERIFY(!answers(m_tunnel.outsideAddress6(), servicePort));
        // DNS: to the outside resolver around the tunnel dropped, to the
        // server's through it answered.
        QVERIFY(!answers(m_tunnel.outsideAddress(), dnsPort, m_tunnel.clientDevice()));
        QVERIFY(answered(m_tunnel.serverTunnelAddress(), dnsPort));

        const qint64 pid = m_service.status().pid;
        QVERIFY(pid > 0);
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([&] { return m_service.status().state == QLatin1String("blocked"); }, serviceLimitMs));
        QCOMPARE(m_service.status().protocol, QStringLiteral("openvpn"));
        QVERIFY(tableIn());
        QVERIFY(!answers(m_tunnel.outsideAddress(), servicePort));
        QVERIFY(!answers(m_tunnel.outsideAddress6(), servicePort));
        // Only its owner or root may end the blocking.
        QVERIFY(m_service.call({QStringLiteral("stop")}, &m_world.secondAllowedUser())
                    .startsWith(QStringLiteral("error %1: ").arg(tunnelbus::permissionDenied)));

        // A start while blocked goes on; its rules replace the old ones.
        QVERIFY(connectTunnel());
        QVERIFY(tableIn());
        QVERIFY(routeOutsideThroughTunnel());
        QVERIFY(answered(m_tunnel.outsideAddress(), servicePort, {}, m_tunnel.serverOutsideAddress()));
        QCOMPARE(::kill(static_cast<pid_t>(m_service.status().pid), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([&] { return m_service.status().state == QLatin1String("blocked"); }, serviceLimitMs));
        QVERIFY(!answers(m_tunnel.outsideAddress(), servicePort));

        // A client that comes now hears the blocking end.
        QProcess listener;
        m_world.startAs(listener, m_world.allowedUser(), QStringLiteral(TUNNEL_CALL_PATH),
                        {QStringLiteral("listen"), QStringLiteral("60000")});
        QVERIFY(QTest::qWaitFor([&] { return listener.readAllStandardOutput().contains("listening watching"); },
                                serviceLimitMs));
        QCOMPARE(m_service.call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
        QCOMPARE(m_service.status().state, QStringLiteral("down"));
        QByteArray heard;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         heard += listener.readAllStandardOutput();
                         return heard.contains("signal StatusChanged [\"down\",\"openvpn\"");
                     },
                     serviceLimitMs),
                 heard.constData());
        listener.kill();
        QVERIFY(listener.waitForFinished(serviceLimitMs));
        QVERIFY(!tableIn());
        QVERIFY(answersDirectly(m_tunnel.outsideAddress(), servicePort));
        QVERIFY(answersDirectly(m_tunnel.outsideAddress6(), servicePort));
    }

    // The tunnel user (CAP_NET_ADMIN) deletes or changes the table while
    // the tunnel is blocked: a Status puts it back before it answers, and
    // without one it is back within seconds; the tunnel's output and the
    // service's log say so, and nothing gets out meanwhile.
    void blockingTableIsPutBack()
    {
        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("on"), QStringLiteral("no-local")}),
                 QStringLiteral("ok []"));
        QVERIFY(connectTunnel());
        QCOMPARE(::kill(static_cast<pid_t>(m_service.status().pid), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([&] { return m_service.status().state == QLatin1String("blocked"); }, serviceLimitMs));
        const QByteArray listed = tableListing();
        QVERIFY(listed.contains("policy drop"));
        const QStringList deleteTable{nftProgram, QStringLiteral("delete"), QStringLiteral("table"),
                                      QStringLiteral("inet"), QStringLiteral("duvuzero")};

        QCOMPARE(m_tunnel.inClient(deleteTable), 0);
        QCOMPARE(m_service.status().state, QStringLiteral("blocked"));
        QCOMPARE(tableListing(), listed);

        QCOMPARE(m_tunnel.inClient(deleteTable), 0);
        QVERIFY(QTest::qWaitFor([&] { return tableListing() == listed; }, serviceLimitMs));
        QCOMPARE(m_tunnel.inClient({nftProgram, QStringLiteral("insert"), QStringLiteral("rule"), QStringLiteral("inet"),
                                    QStringLiteral("duvuzero"), QStringLiteral("output"), QStringLiteral("accept")}),
                 0);
        QVERIFY(QTest::qWaitFor([&] { return tableListing() == listed; }, serviceLimitMs));
        QVERIFY(!answers(m_tunnel.outsideAddress(), servicePort));

        const QString output = m_service.call({QStringLiteral("output"), QStringLiteral("0")});
        const QString gone = QStringLiteral(
            "duvuzero-service: the kill switch's rules were gone while the tunnel is blocked; the service put them back");
        QCOMPARE(output.count(gone), 2);
        QCOMPARE(output.count(QStringLiteral("rules were changed while the tunnel is blocked")), 1);
        QFile log(m_files.filePath(QStringLiteral("service.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(gone));
        QCOMPARE(m_service.call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
        QVERIFY(!tableIn());
    }

    // The service stopped (SIGTERM) with the switch on and its tunnel up
    // leaves the table; started again it keeps blocking, "blocked", until
    // a stop by any allowed user (the owner is not known any more). A
    // table found at start without a tunnel meant up is removed.
    void failsClosedAcrossAServiceRestart()
    {
        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("on"), QStringLiteral("no-local")}),
                 QStringLiteral("ok []"));
        QVERIFY(connectTunnel());
        m_service.stop();
        QVERIFY(tableIn());
        QVERIFY(!answers(m_tunnel.outsideAddress(), servicePort));

        // Started again, also a second time while blocking.
        for (int round = 0; round < 2; ++round) {
            if (round > 0)
                m_service.stop();
            QVERIFY(m_service.start());
            QCOMPARE(m_service.status().state, QStringLiteral("blocked"));
            QCOMPARE(m_service.status().protocol, QStringLiteral("openvpn"));
            QVERIFY(tableIn());
            QVERIFY(!answers(m_tunnel.outsideAddress(), servicePort));
        }
        QCOMPARE(m_service.call({QStringLiteral("stop")}, &m_world.secondAllowedUser()), QStringLiteral("ok [true]"));
        QVERIFY(!tableIn());
        QVERIFY(answersDirectly(m_tunnel.outsideAddress(), servicePort));

        // No tunnel was meant to be up: a table found is not kept.
        QCOMPARE(m_tunnel.inClient({nftProgram, QStringLiteral("add"), QStringLiteral("table"), QStringLiteral("inet"),
                                    QStringLiteral("duvuzero")}),
                 0);
        m_service.stop();
        QVERIFY(m_service.start());
        QCOMPARE(m_service.status().state, QStringLiteral("down"));
        QVERIFY(!tableIn());
    }

    // With the local network allowed, the outside host (an RFC 1918
    // address) is reached directly, but not its resolver; IPv6 outside the
    // local ranges is still dropped. Turned off and on again while the
    // tunnel runs, and off while blocked, the switch takes effect at once.
    void localNetworkButNoDnsAndChangesAtOnce()
    {
        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("on")}), QStringLiteral("ok []"));
        QVERIFY(connectTunnel());
        QVERIFY(answersDirectly(m_tunnel.outsideAddress(), servicePort));
        QVERIFY(!answers(m_tunnel.outsideAddress(), dnsPort, m_tunnel.clientDevice()));
        QVERIFY(!answers(m_tunnel.outsideAddress6(), servicePort));

        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("off")}), QStringLiteral("ok []"));
        QVERIFY(!tableIn());
        QVERIFY(answersDirectly(m_tunnel.outsideAddress(), dnsPort));
        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("on"), QStringLiteral("no-local")}),
                 QStringLiteral("ok []"));
        QVERIFY(tableIn());
        QVERIFY(!answers(m_tunnel.outsideAddress(), servicePort, m_tunnel.clientDevice()));

        // Turned off while blocked, the blocking ends.
        QCOMPARE(::kill(static_cast<pid_t>(m_service.status().pid), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([&] { return m_service.status().state == QLatin1String("blocked"); }, serviceLimitMs));
        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("off")}), QStringLiteral("ok []"));
        QCOMPARE(m_service.status().state, QStringLiteral("down"));
        QVERIFY(!tableIn());
        QVERIFY(answersDirectly(m_tunnel.outsideAddress(), servicePort));
    }

    // With the switch off nothing is blocked, a killed openvpn leaves the
    // way open, and nft never runs.
    void switchOffBlocksNothing()
    {
        QVERIFY(pointNftAt(loggingNft()));
        QVERIFY(connectTunnel());
        QVERIFY(routeOutsideThroughTunnel());
        QVERIFY(answered(m_tunnel.outsideAddress(), servicePort, {}, m_tunnel.serverOutsideAddress()));
        // Around the tunnel the outside host sees the client's own address.
        QVERIFY(answersDirectly(m_tunnel.outsideAddress(), servicePort));
        QVERIFY(answersDirectly(m_tunnel.outsideAddress(), dnsPort));
        QVERIFY(answersDirectly(m_tunnel.outsideAddress6(), servicePort));

        QCOMPARE(::kill(static_cast<pid_t>(m_service.status().pid), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([&] { return m_service.status().state == QLatin1String("down"); }, serviceLimitMs));
        QVERIFY(answersDirectly(m_tunnel.outsideAddress(), servicePort));
        QVERIFY(!tableIn());
        QVERIFY2(!QFile::exists(nftLog()), "nft ran with the kill switch off");
    }

    // With the switch on, a start whose rules cannot go in is refused and
    // runs nothing: nft missing, or nft failing. Turned on for a running
    // tunnel, the switch is refused the same way.
    void startRefusedWhenTheSwitchCannotBlock()
    {
        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("on")}), QStringLiteral("ok []"));
        const struct {
            QString target;
            QString reason;
        } cases[] = {
            {m_files.filePath(QStringLiteral("no-such-nft")),
             QStringLiteral("the kill switch is on and cannot block: nft cannot be run: %1 does not exist").arg(nftLink())},
            {QStringLiteral("/bin/false"),
             QStringLiteral("the kill switch is on and cannot block: nft refused the kill switch's rules: ")},
        };
        for (const auto &refusal : cases) {
            QVERIFY(pointNftAt(refusal.target));
            const QString reply = m_service.startOpenVpn(m_tunnel.clientProfile(), serverUserName, serverPassword);
            QVERIFY2(reply.startsWith(QStringLiteral("error %1: %2").arg(tunnelbus::startFailed, refusal.reason)),
                     qPrintable(reply));
            QCOMPARE(m_service.status().state, QStringLiteral("down"));
            QCOMPARE(runningProcessesOf(m_world.tunnelUser().uid), 0);
            QVERIFY(!tableIn());
        }

        // Turned on for a running tunnel whose rules cannot go in, the
        // switch is refused and stays off: the tunnel's exit leaves nothing.
        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("off")}), QStringLiteral("ok []"));
        QVERIFY(pointNftAt(nftProgram));
        QVERIFY(connectTunnel());
        QVERIFY(pointNftAt(QStringLiteral("/bin/false")));
        const QString reply = m_service.call({QStringLiteral("kill-switch"), QStringLiteral("on")});
        QVERIFY2(reply.startsWith(
                     QStringLiteral("error %1: nft refused the kill switch's rules: ").arg(tunnelbus::firewallFailed)),
                 qPrintable(reply));
        QCOMPARE(m_service.status().state, QStringLiteral("connected"));
        QCOMPARE(::kill(static_cast<pid_t>(m_service.status().pid), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([&] { return m_service.status().state == QLatin1String("down"); }, serviceLimitMs));
        QVERIFY(!tableIn());
    }

    // sing-box's servers (a name resolved by the service) and its tun
    // device, named by the service, are what the rules let through; a name
    // that does not resolve refuses the start, and so does a configuration
    // that names the uplink as its device. Only users polkit allows may
    // set the switch.
    void singBoxServersAndDevice()
    {
        QVERIFY(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("on")}, &m_world.otherUser())
                    .startsWith(QStringLiteral("error %1: ").arg(tunnelbus::permissionDenied)));
        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("on"), QStringLiteral("no-local")}),
                 QStringLiteral("ok []"));
        const QString config = QStringLiteral(
            R"({"inbounds":[{"type":"tun","tag":"tun-in","interface_name":"dzks0","address":["172.19.0.1/30"]}],)"
            R"("outbounds":[{"type":"vless","tag":"proxy","server":"198.51.100.1","server_port":443,)"
            R"("uuid":"b831381d-6324-4d53-ad4f-8cda48b30811"},)"
            R"({"type":"hysteria2","tag":"fast","server":"%1","server_port":8443,"password":"x"}]})");
        QCOMPARE(startSingBox(config.arg(QStringLiteral("localhost"))), QStringLiteral("ok []"));
        QCOMPARE(m_service.status().state, QStringLiteral("connected"));
        QByteArray listed;
        QCOMPARE(m_tunnel.inClient({nftProgram, QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"),
                                    QStringLiteral("duvuzero")},
                                   serviceLimitMs, &listed),
                 0);
        // The device is the service's, not the one the configuration names.
        QVERIFY2(listed.contains("oifname \"duvuzero-tun\" accept"), listed.constData());
        QVERIFY2(!listed.contains("dzks0"), listed.constData());
        QVERIFY2(listed.contains("ip daddr 198.51.100.1 tcp dport 443 accept"), listed.constData());
        QVERIFY2(listed.contains("ip daddr 127.0.0.1 udp dport 8443 accept"), listed.constData());
        QVERIFY2(!listed.contains("198.51.100.1 udp"), listed.constData());
        QCOMPARE(m_service.call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
        QVERIFY(!tableIn());

        const QString reply = startSingBox(config.arg(QStringLiteral("nowhere.invalid")));
        QVERIFY2(reply.startsWith(QStringLiteral("error %1: the kill switch is on and cannot block: the server name "
                                                 "nowhere.invalid does not resolve: ")
                                      .arg(tunnelbus::startFailed)),
                 qPrintable(reply));
        QCOMPARE(m_service.status().state, QStringLiteral("down"));
        QCOMPARE(runningProcessesOf(m_world.tunnelUser().uid), 0);
        QVERIFY(!tableIn());

        // A configuration naming the uplink as its device would have the
        // firewall let everything out through it: refused, nothing runs.
        QString uplink = config.arg(QStringLiteral("localhost"));
        uplink.replace(QStringLiteral("dzks0"), m_tunnel.clientDevice());
        const QString refused = startSingBox(uplink);
        QVERIFY2(refused.startsWith(QStringLiteral("error %1: the sing-box configuration's inbounds[0].interface_name "
                                                   "names an interface this machine has")
                                        .arg(tunnelbus::invalidInput)),
                 qPrintable(refused));
        QCOMPARE(m_service.status().state, QStringLiteral("down"));
        QCOMPARE(runningProcessesOf(m_world.tunnelUser().uid), 0);
        QVERIFY(!tableIn());
    }

    // A sing-box server given by name (resolved in the namespace's own
    // hosts file, as the service sees it): with the switch on, sing-box is
    // handed the address the rules let through, since its own look-up would
    // be dropped, and keeps the name for TLS (REALITY included) and the
    // WebSocket's Host; the stand-in takes the configuration and runs. With
    // the switch off it is given the name as it was.
    void namedSingBoxServerIsPinned()
    {
        const QString config = QStringLiteral(
            R"({"inbounds":[{"type":"tun","tag":"tun-in","address":["172.19.0.1/30"]}],)"
            R"("outbounds":[{"type":"vless","tag":"proxy","server":"%1","server_port":443,)"
            R"("uuid":"b831381d-6324-4d53-ad4f-8cda48b30811","tls":{"enabled":true,)"
            R"("reality":{"enabled":true,"public_key":"jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0","short_id":"0123"}}},)"
            R"({"type":"vmess","tag":"ws","server":"%1","server_port":80,)"
            R"("uuid":"b831381d-6324-4d53-ad4f-8cda48b30811","transport":{"type":"ws","path":"/ws"}}]})")
                                 .arg(serverName);
        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("on"), QStringLiteral("no-local")}),
                 QStringLiteral("ok []"));
        QCOMPARE(startSingBox(config), QStringLiteral("ok []"));
        QCOMPARE(m_service.status().state, QStringLiteral("connected"));
        const Json pinned = runningSingBoxConfig();
        QVERIFY2(pinned.is_object(), "the running sing-box's config.json could not be read");
        const Json &vless = pinned["outbounds"][0];
        QCOMPARE(QString::fromStdString(vless.value("server", "")), serverAddress());
        QCOMPARE(QString::fromStdString(vless["tls"].value("server_name", "")), serverName);
        QVERIFY(vless["tls"]["reality"].value("enabled", false));
        const Json &vmess = pinned["outbounds"][1];
        QCOMPARE(QString::fromStdString(vmess.value("server", "")), serverAddress());
        QCOMPARE(QString::fromStdString(vmess["transport"]["headers"].value("Host", "")), serverName);
        const QByteArray listed = tableListing();
        QVERIFY2(listed.contains(QStringLiteral("ip daddr %1 tcp dport 443 accept").arg(serverAddress()).toUtf8()),
                 listed.constData());
        // The stand-in checked what it was given and runs on it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_service.call({QStringLiteral("output"), QStringLiteral("0")})
                    .contains(QStringLiteral("sing-box started"));
            },
            serviceLimitMs));
        QCOMPARE(m_service.status().state, QStringLiteral("connected"));
        QCOMPARE(m_service.call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));

        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("off")}), QStringLiteral("ok []"));
        QCOMPARE(startSingBox(config), QStringLiteral("ok []"));
        const Json given = runningSingBoxConfig();
        QVERIFY2(given.is_object(), "the running sing-box's config.json could not be read");
        QCOMPARE(QString::fromStdString(given["outbounds"][0].value("server", "")), serverName);
        QVERIFY(!given["outbounds"][0]["tls"].contains("server_name"));
        QCOMPARE(m_service.call({QStringLiteral("stop")}), QStringLiteral("ok [true]"));
    }

    void clientShowsTheBlockingUntilItEndsIt_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("switch off") << QByteArray("off\n") << QByteArray("\nkill-switch off\nblocked no\nstored false\n");
        QTest::newRow("disconnect") << QByteArray("disconnect\n") << QByteArray("\nkill-switch on\nblocked no\nstored true\n");
    }

    // The client's own sing-box road with the switch on, as a user runs it:
    // connected through the service, the tunnel program killed; the client
    // shows the blocking (disconnected, the bar) while the table stays.
    // Turning the switch off in the client removes the table, and so does
    // a disconnect, which leaves the switch on.
    void clientShowsTheBlockingUntilItEndsIt()
    {
        QFETCH(QByteArray, ending);
        QFETCH(QByteArray, after);
        QProcess client;
        m_world.startAs(client, m_world.allowedUser(), QStringLiteral(KILL_SWITCH_CLIENT_PROBE), {});
        QByteArray said;
        const auto saidLine = [&](const QByteArray &line) {
            return QTest::qWaitFor(
                [&] {
                    said += client.readAllStandardOutput();
                    return said.contains("\n" + line) || client.state() == QProcess::NotRunning;
                },
                upLimitMs * 2)
                && said.contains("\n" + line);
        };
        QVERIFY2(saidLine("ready\n"), said.right(3000).constData());
        QVERIFY2(said.contains("through-service yes\nkill-switch on\n"), said.right(3000).constData());
        QVERIFY2(said.contains("\nstate connected\n"), said.right(3000).constData());
        QCOMPARE(m_service.status().state, QStringLiteral("connected"));
        QVERIFY(tableIn());
        const qint64 pid = said.mid(said.indexOf("\npid ") + 5).split('\n').value(0).toLongLong();
        QVERIFY(pid > 0);
        QCOMPARE(m_service.status().pid, pid);

        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        QVERIFY2(saidLine("blocked "), said.right(3000).constData());
        QVERIFY2(saidLine("bar "), said.right(3000).constData());
        QVERIFY2(said.contains("\nblocked yes\nstate disconnected\nsing-box held no\nbar Internet blocked: the VPN dropped. "
                               "Reconnect or turn off the Kill Switch.\n"),
                 said.right(3000).constData());
        QCOMPARE(m_service.status().state, QStringLiteral("blocked"));
        QVERIFY(tableIn());
        QVERIFY(!answers(m_tunnel.outsideAddress(), servicePort));

        client.write(ending);
        client.closeWriteChannel();
        QVERIFY2(saidLine("stored "), said.right(3000).constData());
        QVERIFY2(said.contains(after), said.right(3000).constData());
        // (It may have ended while the waits above let events run, which
        // waitForFinished() would report as false.)
        QVERIFY(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, serviceLimitMs));
        QCOMPARE(m_service.status().state, QStringLiteral("down"));
        QVERIFY(!tableIn());
        QVERIFY(answersDirectly(m_tunnel.outsideAddress(), servicePort));
    }

    // The client's OpenVPN engine reads a tunnel that dropped and blocks
    // as down, not as one still connecting.
    void openVpnClientReadsABlockedTunnelAsDown()
    {
        QCOMPARE(m_service.call({QStringLiteral("kill-switch"), QStringLiteral("on")}), QStringLiteral("ok []"));
        QVERIFY(connectTunnel());
        QCOMPARE(::kill(static_cast<pid_t>(m_service.status().pid), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([&] { return m_service.status().state == QLatin1String("blocked"); }, serviceLimitMs));
        const SystemBusWorld::Run run
            = m_world.runAs(m_world.allowedUser(), QStringLiteral(OPENVPN_PROBE_PATH), {QStringLiteral("status")}, 60000);
        QVERIFY2(run.output.contains("status Disconnected\n"), run.output.right(1500).constData());
        QVERIFY(tableIn());
    }

private:
    // The server's address on its link to the client, from the profile.
    QString serverAddress() const
    {
        return m_tunnel.clientProfile().section(QStringLiteral("\nremote "), 1).section(u' ', 0, 0);
    }

    // The configuration the running sing-box reads: config.json in its
    // working folder, seen through its own mount namespace (the tunnel's
    // tmpfs is mounted in the service's); null when it cannot be read.
    Json runningSingBoxConfig()
    {
        const qint64 pid = m_service.status().pid;
        QFile file(QStringLiteral("/proc/%1/cwd/config.json").arg(pid));
        if (pid <= 0 || !file.open(QIODevice::ReadOnly))
            return Json();
        return Json::parse(file.readAll().toStdString(), nullptr, false);
    }

    QString startSingBox(const QString &configuration)
    {
        const QString path = m_files.filePath(QStringLiteral("singbox.json"));
        if (!writeFile(path, configuration.toUtf8())
            || ::chown(QFile::encodeName(path).constData(), m_world.allowedUser().uid, m_world.allowedUser().gid) != 0)
            return QStringLiteral("(the test could not write %1)").arg(path);
        return m_service.call({QStringLiteral("start-singbox"), path});
    }

    QString nftLink() const { return m_files.filePath(QStringLiteral("nft")); }
    QString loggingNft() const { return m_files.filePath(QStringLiteral("logging-nft")); }
    QString nftLog() const { return m_files.filePath(QStringLiteral("nft.log")); }

    // The service's nft: a link the cases point where they need.
    bool pointNftAt(const QString &target) const
    {
        QFile::remove(nftLink());
        return QFile::link(target, nftLink());
    }

    // The table as nft lists it in the client's namespace; empty when it is not in.
    QByteArray tableListing() const
    {
        QByteArray listed;
        if (m_tunnel.inClient({nftProgram, QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"),
                               QStringLiteral("duvuzero")},
                              serviceLimitMs, &listed)
            != 0)
            return {};
        return listed;
    }

    bool tableIn() const
    {
        return m_tunnel.inClient({nftProgram, QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"),
                                  QStringLiteral("duvuzero")})
            == 0;
    }

    // The responder's answer to one datagram from the client namespace
    // (from `device` only, when given): "answer ADDRESS" or "no answer…".
    QString ask(const QString &address, const QString &port, const QString &device) const
    {
        QStringList command{QStringLiteral(UDP_PROBE_PATH), QStringLiteral("ask"), address, port};
        if (!device.isEmpty())
            command << device;
        QByteArray output;
        m_tunnel.inClient(command, serviceLimitMs, &output);
        return QString::fromUtf8(output).trimmed();
    }

    // A drop shows as no answer within the probe's time.
    bool answers(const QString &address, const QString &port, const QString &device = {}) const
    {
        const QString reply = ask(address, port, device);
        return reply.startsWith(QLatin1String("answer "));
    }

    // Answered within the limit (links and routes may take a moment), with
    // `seenFrom` as the address the responder saw, when given.
    bool answered(const QString &address, const QString &port, const QString &device = {},
                  const QString &seenFrom = {}) const
    {
        QString reply;
        const bool done = QTest::qWaitFor(
            [&] {
                reply = ask(address, port, device);
                return seenFrom.isEmpty() ? reply.startsWith(QLatin1String("answer "))
                                          : reply == QLatin1String("answer ") + seenFrom;
            },
            reachLimitMs);
        if (!done)
            qWarning("%s port %s: %s", qPrintable(address), qPrintable(port), qPrintable(reply));
        return done;
    }

    // Answered by the outside host around the tunnel: it sees the client's own address.
    bool answersDirectly(const QString &address, const QString &port) const
    {
        const bool v6 = address.contains(u':');
        return answered(address, port, m_tunnel.clientDevice(),
                        v6 ? m_tunnel.clientAddress6() : m_tunnel.clientAddress());
    }

    // The outside host's IPv4 address through the tunnel's device; the
    // default routes stay on the link to the server.
    bool routeOutsideThroughTunnel() const
    {
        return m_tunnel.inClient({QStringLiteral("/usr/sbin/ip"), QStringLiteral("route"), QStringLiteral("replace"),
                                  m_tunnel.outsideAddress() + QStringLiteral("/32"), QStringLiteral("dev"),
                                  QStringLiteral("duvuzero-ovpn")})
            == 0;
    }

    [[nodiscard]] bool connectTunnel(const QString &profile = {})
    {
        const QString reply = m_service.startOpenVpn(profile.isEmpty() ? m_tunnel.clientProfile() : profile,
                                                     serverUserName, serverPassword);
        if (reply != QLatin1String("ok []")) {
            qWarning("StartOpenVpn: %s", qPrintable(reply));
            return false;
        }
        return QTest::qWaitFor([&] { return m_service.status().state == QLatin1String("connected"); }, upLimitMs);
    }

    SystemBusWorld m_world;
    NetnsTunnel m_tunnel;
    QTemporaryDir m_files;
    QProcess m_outsideResponder;
    QProcess m_serverResponder;
    QString m_runtimeDir;
    QString m_hosts;
    bool m_madeHosts = false;
    bool m_madeNetnsFolder = false;
    NamespacedService m_service{m_world, m_tunnel, m_files, QStringLiteral(SERVICE_PATH),
                                QStringLiteral(TUNNEL_CALL_PATH)};
};

} // namespace killswitchservicetest

QTEST_GUILESS_MAIN(killswitchservicetest::TestKillSwitchThroughService)
#include "test_kill_switch_through_service.moc"
