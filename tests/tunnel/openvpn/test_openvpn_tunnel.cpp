// A real OpenVPN tunnel between two network namespaces, driven through the
// real connection controller, OpenVPN engine and helper: toggle, connected,
// a ping through the tunnel, toggle, disconnected and nothing left behind.
// Needs root and /dev/net/tun; skipped with the reason elsewhere.
#include "core/debug_log.h"
#include "core/real_clock.h"
#include "flows/openvpn_flow_support.h"
#include "netns_tunnel.h"
#include "provisioning/openvpn/openvpn_service.h"

#include <QDirIterator>

#include <csignal>

using namespace duvuzero;
using namespace duvuzero::testing;
using devpanel::Fault;

namespace {

const QString accountPassword = QStringLiteral("tunnel-test-password-7f3a");

// The controller of the program, as start-up makes it, on the real clock;
// the panel serves the namespace server's profile as the account's
// configuration. The helper is unpacked from an asset folder whose
// "openvpn/QimOVPN" runs the built helper inside the client namespace.
struct TunnelWorld {
    PanelFixture world;
    RealClock realClock;
    ScopedClock scopedClock{realClock};
    QTemporaryDir folder;
    NetnsTunnel tunnel;
    std::unique_ptr<VpnProvider> vpn;
    LogCapture log;
    QObject view;

    QString runtimeDir() const { return folder.filePath(QStringLiteral("run")); }

    // A server that takes the account's user name with `serverPassword`;
    // the served profile ends with `profileExtra`.
    bool prepare(const QString &serverPassword, const QString &profileExtra = {})
    {
        return prepareWith(tunnel.up(OpenVpnService::getUsernameWithPlatform(), serverPassword), profileExtra);
    }

    // A server that takes a client certificate and asks for no password.
    bool prepareWithClientCertificate() { return prepareWith(tunnel.upWithClientCertificate(), {}); }

    bool prepareWith(bool serverUp, const QString &profileExtra)
    {
        makePanelNode(world.panel, QStringLiteral("127.0.0.1"));
        OpenVpnService::setNodeServicePort(world.panel.nodeServicePort());
        world.preferences->setString(QStringLiteral("password"), accountPassword);
        if (!serverUp)
            return false;
        world.panel.faults().always("POST", QStringLiteral("vpn/get-openvpn"),
                                    Fault::answer(200, tunnel.accountAnswer(profileExtra)));
        const QString assets = folder.filePath(QStringLiteral("assets"));
        if (!tunnel.writeHelperAssets(assets))
            return false;
        qputenv("DUVUZERO_ASSETS_DIR", assets.toUtf8());
        qputenv("DUVUZERO_DATA_DIR", folder.filePath(QStringLiteral("data")).toUtf8());
        qputenv("QIMOVPN_RUNTIME_DIR", runtimeDir().toUtf8());

        vpn = std::make_unique<VpnProvider>();
        vpn->protocol = Protocols::openvpn;
        vpn->servers = catalogueWith({endpointAt(QStringLiteral("127.0.0.1"), QStringLiteral("primary"))});
        vpn->attachOpenVpnStatusListener();
        return true;
    }

    ~TunnelWorld()
    {
        // Whatever a failed test left running is stopped before the namespaces go.
        if (vpn)
            tunnel.inClient({QStringLiteral(QIMOVPN_PATH), QStringLiteral("disconnect"), QStringLiteral("--json")});
        vpn.reset();
        tunnel.down();
        OpenVpnService::setNodeServicePort(5000);
        for (const char *name : {"DUVUZERO_ASSETS_DIR", "DUVUZERO_DATA_DIR", "QIMOVPN_RUNTIME_DIR"})
            qunsetenv(name);
    }

    std::shared_ptr<StartedFlow> toggle() { return start(vpn->toggleVpn(ViewRef(&view))); }

    // Toggles, waits for `connected` and for a ping through the tunnel.
    bool connectAndPing()
    {
        const auto run = toggle();
        if (!QTest::qWaitFor([&] { return run->finished; }, 60000) || vpn->vpnState() != DuvuzEroStates::connected)
            return false;
        return QTest::qWaitFor(
            [&] {
                return tunnel.inClient({"/usr/bin/ping", "-c", "1", "-W", "1", tunnel.serverTunnelAddress()}) == 0;
            },
            20000);
    }

    // Processes whose command line names this run's runtime folder (openvpn
    // carries its management socket there).
    QStringList openvpnProcesses() const
    {
        QStringList found;
        QDirIterator proc(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (proc.hasNext()) {
            QFile cmdline(proc.next() + QStringLiteral("/cmdline"));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(runtimeDir().toUtf8()))
                found << proc.fileName();
        }
        return found;
    }

    bool anyCommandLineHolds(const QByteArray &secret) const
    {
        QDirIterator proc(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (proc.hasNext()) {
            QFile cmdline(proc.next() + QStringLiteral("/cmdline"));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(secret))
                return true;
        }
        return false;
    }

    bool adapterLeft() const
    {
        return tunnel.inClient({QStringLiteral("/usr/sbin/ip"), QStringLiteral("link"), QStringLiteral("show"),
                                QStringLiteral("qimovpn0")})
            == 0;
    }

    void verifyLogHoldsNoSecret() const
    {
        QVERIFY(!log.mentions(accountPassword));
        QVERIFY(!log.mentions(QStringLiteral("BEGIN CERTIFICATE")));
        QVERIFY(!log.mentions(QStringLiteral("PRIVATE KEY")));
        QVERIFY(!log.mentions(QStringLiteral("remote-cert-tls")));
    }

    // The helper's own "status" inside the client namespace.
    Json helperStatus() const
    {
        QByteArray output;
        tunnel.inClient({QStringLiteral(QIMOVPN_PATH), QStringLiteral("status"), QStringLiteral("--json")}, 20000,
                        &output);
        return parseOutsideJson(output);
    }

    bool pingsThroughTheTunnel() const
    {
        return tunnel.inClient({"/usr/bin/ping", "-c", "2", "-i", "0.2", "-W", "2", tunnel.serverTunnelAddress()}) == 0;
    }
};

} // namespace

class TestOpenVpnTunnel : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        const QString missing = NetnsTunnel::missingPrerequisite();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
    }

    void connectPingDisconnect()
    {
        TunnelWorld w;
        QVERIFY2(w.prepare(accountPassword), "the namespace server did not start");

        // The flow counts a running openvpn as up; the tunnel itself follows.
        QVERIFY(w.connectAndPing());
        QCOMPARE(w.tunnel.inClient({"/usr/bin/ping", "-c", "3", "-i", "0.2", "-W", "2", w.tunnel.serverTunnelAddress()}),
                 0);
        const QStringList running = w.openvpnProcesses();
        QCOMPARE(running.size(), 1);
        QVERIFY(!w.anyCommandLineHolds(accountPassword.toUtf8()));
        // A second connect while the tunnel runs is refused and changes nothing.
        QByteArray refusal;
        QCOMPARE(w.tunnel.inClient({QStringLiteral(QIMOVPN_PATH), "connect", "--json", "-c",
                                    w.folder.filePath(QStringLiteral("data/QimVPN/config.ovpn")), "-u", "someone"},
                                   20000, &refusal),
                 1);
        QCOMPARE(refusal, QByteArray("{\"success\":false,\"message\":\"A tunnel is already running\"}\n"));
        QCOMPARE(w.openvpnProcesses(), running);
        QVERIFY(QFileInfo(w.runtimeDir()).permissions() == (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                             | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));

        const auto run = w.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 30000);
        QCOMPARE(w.vpn->vpnState(), DuvuzEroStates::disconnected);
        QVERIFY(w.log.contains(QStringLiteral("OpenVPN disconnected successfully")));
        QTRY_VERIFY_WITH_TIMEOUT(w.openvpnProcesses().isEmpty(), 5000);
        QVERIFY(!w.adapterLeft());
        QVERIFY(!QFile::exists(w.runtimeDir() + QStringLiteral("/mgmt.sock")));
        QVERIFY(!QFile::exists(w.runtimeDir() + QStringLiteral("/profile.ovpn")));
        w.verifyLogHoldsNoSecret();
    }

    // openvpn dies mid-tunnel: the next status poll brings the state back to
    // disconnected and the supervisor leaves nothing behind.
    void openvpnDyingMidTunnel()
    {
        TunnelWorld w;
        QVERIFY2(w.prepare(accountPassword), "the namespace server did not start");
        QVERIFY(w.connectAndPing());
        for (const QString &pid : w.openvpnProcesses())
            ::kill(pid.toInt(), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(w.vpn->vpnState() == DuvuzEroStates::disconnected, 15000);
        QVERIFY(w.openvpnProcesses().isEmpty());
        QVERIFY(!w.adapterLeft());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(w.runtimeDir() + QStringLiteral("/openvpn.pid")), 5000);
    }

    // The management socket is gone: the helper still stops its own openvpn, by signal.
    void disconnectWithoutTheManagementSocket()
    {
        TunnelWorld w;
        QVERIFY2(w.prepare(accountPassword), "the namespace server did not start");
        QVERIFY(w.connectAndPing());
        QVERIFY(QFile::remove(w.runtimeDir() + QStringLiteral("/mgmt.sock")));
        const auto run = w.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 30000);
        QCOMPARE(w.vpn->vpnState(), DuvuzEroStates::disconnected);
        QTRY_VERIFY_WITH_TIMEOUT(w.openvpnProcesses().isEmpty(), 5000);
        QVERIFY(!w.adapterLeft());
    }

    // With auth-nocache openvpn forgets the password once connected and asks
    // for it again at every renegotiation (here after 8 s): the helper
    // answers each time, the server checks it again, and the tunnel carries
    // traffic past the renegotiation.
    void renegotiationWithAuthNocache()
    {
        TunnelWorld w;
        QVERIFY2(w.prepare(accountPassword, QStringLiteral("auth-nocache\nreneg-sec 8\n")),
                 "the namespace server did not start");
        QVERIFY(w.connectAndPing());
        const QString checked = QStringLiteral("Username/Password authentication succeeded");
        QVERIFY2(QTest::qWaitFor([&] { return w.tunnel.serverLog().count(checked) >= 2; }, 60000),
                 qPrintable(w.tunnel.serverLog()));
        QVERIFY(QTest::qWaitFor([&] { return w.pingsThroughTheTunnel(); }, 20000));
        const Json status = w.helperStatus();
        QVERIFY2(status.value("connected", Json()) == Json(true), status.dump().c_str());
        QVERIFY(status.value("waiting_for_credentials", Json()) == Json(false));
        QCOMPARE(w.vpn->vpnState(), DuvuzEroStates::connected);
        w.verifyLogHoldsNoSecret();
    }

    // A profile that asks for no password (a client certificate instead):
    // the client still hands over the account's credentials, the helper
    // does not wait for a prompt that never comes, and the tunnel comes up.
    void certificateOnlyProfile()
    {
        TunnelWorld w;
        QVERIFY2(w.prepareWithClientCertificate(), "the namespace server did not start");
        QVERIFY(!w.tunnel.clientProfile().contains(QStringLiteral("auth-user-pass")));
        QVERIFY(w.connectAndPing());
        QVERIFY(w.helperStatus().value("connected", Json()) == Json(true));
        QVERIFY(!w.log.mentions(QStringLiteral("did not ask for the credentials")));

        const auto run = w.toggle();
        QVERIFY(QTest::qWaitFor([&] { return run->finished; }, 30000));
        QCOMPARE(w.vpn->vpnState(), DuvuzEroStates::disconnected);
        QVERIFY(QTest::qWaitFor([&] { return w.openvpnProcesses().isEmpty(); }, 5000));
        w.verifyLogHoldsNoSecret();
    }

    // The server refuses the password: the state ends disconnected and
    // nothing of the tunnel is left running.
    void wrongPasswordEndsDisconnected()
    {
        TunnelWorld w;
        QVERIFY2(w.prepare(QStringLiteral("another-password")), "the namespace server did not start");

        const auto run = w.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished && w.vpn->vpnState() == DuvuzEroStates::disconnected, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(w.openvpnProcesses().isEmpty(), 5000);
        QVERIFY(!w.adapterLeft());
        QVERIFY(w.tunnel.serverLog().contains(QStringLiteral("AUTH_FAILED"))
                || w.tunnel.serverLog().contains(QStringLiteral("failed")));
        w.verifyLogHoldsNoSecret();
    }
};

QTEST_GUILESS_MAIN(TestOpenVpnTunnel)
#include "test_openvpn_tunnel.moc"
