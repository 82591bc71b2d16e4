// The OpenVPN connect and disconnect flows on the manual clock, with a
// recording engine and the development panel in-process for the accounts.
#include "connection/connect_time.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "openvpn_flow_support.h"
#include "provisioning/openvpn/openvpn_service.h"

using namespace duvuzero;
using namespace duvuzero::testing;
using devpanel::Fault;

namespace {

const QString node = QStringLiteral("127.0.0.1");

// Provisioning lands on the panel's node service for this run.
struct FlowWorld {
    PanelFixture world;
    FlowProvider vpn;
    LogCapture log;
    QObject view;

    FlowWorld()
    {
        makePanelNode(world.panel, node);
        OpenVpnService::setNodeServicePort(world.panel.nodeServicePort());
        vpn.servers = catalogueWith({endpointAt(node, QStringLiteral("Primary"))});
    }
    ~FlowWorld()
    {
        OpenVpnService::setNodeServicePort(5000);
        // A request the panel let hang is ended before the panel stops (its
        // stop crashes with a hanging connection open).
        for (QNetworkReply *reply : networkAccess().findChildren<QNetworkReply *>())
            reply->abort();
        QCoreApplication::processEvents();
    }

    RecordingEngine &engine() { return *vpn.engine; }
    ManualClock &clock() { return world.clock; }
    std::shared_ptr<StartedFlow> connect() { return start(vpn.connectOpenVpn(ViewRef(&view))); }
    bool stored(const QString &key) const { return world.preferences->contains(key); }
    int panelCalls(const QString &path) const
    {
        return static_cast<int>(world.panel.requestsTo("*", path).size());
    }
};

} // namespace

class TestOpenVpnFlow : public QObject {
    Q_OBJECT

private slots:
    // The city's endpoints in any order: only the primary one is tried, and a
    // process that runs counts as up.
    void connectsToThePrimaryOnly()
    {
        FlowWorld w;
        w.vpn.servers = catalogueWith(
            {endpointAt(QStringLiteral("127.0.0.9"), QStringLiteral("backup")), endpointAt(node, QStringLiteral("Primary"))});
        w.engine().statuses = {reported(false)};
        w.engine().steady = reported(false, true);
        const auto run = w.connect();
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::connecting);
        QVERIFY(w.vpn.isConnecting && w.vpn.isLoading);

        QVERIFY(drive(w.clock(), [&] { return run->finished; }, 10s));
        QVERIFY(run->result);
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::connected);
        QVERIFY(!w.vpn.isConnecting && !w.vpn.isLoading);
        QCOMPARE(w.engine().count("connect"), 1);
        QVERIFY(w.engine().profiles.front().contains(QStringLiteral("remote 127.0.0.1 1194")));
        for (const auto &request : w.world.panel.requestsTo("POST", QStringLiteral("vpn/*-openvpn")))
            QVERIFY(request.body.contains("\"ip\":\"127.0.0.1\""));
        QCOMPARE(w.world.preferences->getString(keys::connectedProtocol), QStringLiteral("openvpn"));
        QVERIFY(w.stored(keys::connectTime));
        for (const QString &line :
             {QStringLiteral("Found 2 OpenVPN server(s) available (using first one only, no auto-retry)"),
              QStringLiteral("Attempting OpenVPN connection with server: 127.0.0.1 (Primary)"),
              QStringLiteral("Windows OpenVPN Status check #0 for 127.0.0.1: Disconnected"),
              QStringLiteral("Windows OpenVPN Status check #1 for 127.0.0.1: Disconnected"),
              QStringLiteral("✓ Windows OpenVPN connected to 127.0.0.1"),
              QStringLiteral("✓ OpenVPN connection successful with working internet: 127.0.0.1 (Primary)"),
              QStringLiteral("OpenVPN Connected successfully!")})
            QVERIFY2(w.log.contains(line), qPrintable(line));
        // Neither the password nor the profile reaches the log.
        QVERIFY(!w.log.mentions(w.engine().passwords.front()));
        QVERIFY(!w.log.mentions(QStringLiteral("remote 127.0.0.1 1194")));
    }

    // A tunnel that never reports up and whose openvpn does not run: the
    // fallback asks at 8 s and leaves the state connecting, the 25 polls run
    // out, the account is deleted on the node service and fetched again, and
    // the second attempt decides the end. Connected is shown only when the
    // retry comes up; a failure ends with the bar.
    void neverUpRetriesWithAFreshAccount_data()
    {
        QTest::addColumn<bool>("retryComesUp");
        QTest::newRow("retry fails") << false;
        QTest::newRow("retry succeeds") << true;
    }

    void neverUpRetriesWithAFreshAccount()
    {
        QFETCH(bool, retryComesUp);
        FlowWorld w;
        customSnackbar().hide();
        bool everConnected = false;
        QObject::connect(&w.vpn, &VpnProvider::changed,
                         [&] { everConnected = everConnected || w.vpn._vpnState == DuvuzEroStates::connected; });
        const auto run = w.connect();
        QVERIFY(drive(w.clock(), [&] { return w.engine().count("connect") == 1; }, 5s));
        const SteadyTime handedOver = w.clock().steadyNow();

        const QString notRunning = QStringLiteral("OpenVPN fallback: openvpn is not running, the tunnel is not counted as up");
        QVERIFY(drive(w.clock(), [&] { return w.log.contains(notRunning); }, 9s));
        QCOMPARE(wholeMillis(handedOver, w.clock().steadyNow()), 8000);
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::connecting);
        QVERIFY(!run->finished);

        QVERIFY(drive(w.clock(), [&] { return w.panelCalls(QStringLiteral("openvpn/clients/*")) == 1; }, 20s));
        // 25 polls, the confirmation and the fallback's own question.
        QCOMPARE(w.engine().statusCalls, 27);
        QVERIFY(!everConnected);
        QVERIFY(w.log.contains(QStringLiteral("✗ OpenVPN failed to connect to 127.0.0.1 within expected time")));
        QVERIFY(w.log.contains(QStringLiteral("Deleting user and retrying on 127.0.0.1...")));
        if (retryComesUp)
            w.engine().steady = reported(false, true);

        QVERIFY(drive(w.clock(), [&] { return run->finished; }, 40s));
        QCOMPARE(w.engine().count("connect"), 2);
        QCOMPARE(run->result, retryComesUp);
        QVERIFY(!w.vpn.isConnecting && !w.vpn.isLoading);
        if (retryComesUp) {
            QCOMPARE(w.vpn._vpnState, DuvuzEroStates::connected);
            QVERIFY(w.log.contains(QStringLiteral("✓ OpenVPN retry successful with 127.0.0.1 after user deletion")));
            QCOMPARE(w.engine().count("disconnect"), 0);
        } else {
            QCOMPARE(w.vpn._vpnState, DuvuzEroStates::disconnected);
            QVERIFY(w.log.contains(QStringLiteral("✗ Retry failed for 127.0.0.1, trying next server")));
            QVERIFY(w.log.contains(QStringLiteral("All OpenVPN servers failed to establish working connection")));
            // Stored at the hand-over; only a disconnect removes it.
            QVERIFY(w.stored(keys::connectTime));
            QVERIFY(!everConnected);
            QVERIFY(customSnackbar().shown());
            QCOMPARE(customSnackbar().title(), QStringLiteral("Connection Failed"));
        }
        QVERIFY(!w.log.mentions(QStringLiteral("optimistically setting connected")));
    }

    // The first poll hangs past 8 s, so the fallback decides: it counts the
    // tunnel as up only when the helper says openvpn still runs.
    void fallbackCountsOnlyARunningOpenvpn_data()
    {
        QTest::addColumn<int>("answer");  // at the fallback: 0 openvpn runs, 1 it has ended, 2 no status
        QTest::addColumn<bool>("connected");
        QTest::newRow("openvpn runs") << 0 << true;
        QTest::newRow("openvpn has ended") << 1 << false;
        QTest::newRow("no status") << 2 << false;
    }

    void fallbackCountsOnlyARunningOpenvpn()
    {
        QFETCH(int, answer);
        QFETCH(bool, connected);
        const std::optional<WindowsVPNStatus> atFallback =
            answer == 2 ? std::nullopt : std::optional<WindowsVPNStatus>(reported(false, answer == 0));
        FlowWorld w;
        w.engine().statusDelays = {12s};
        w.engine().statuses = {reported(false), atFallback};
        const auto run = w.connect();
        QVERIFY(drive(w.clock(), [&] { return w.engine().count("connect") == 1; }, 5s));
        const SteadyTime handedOver = w.clock().steadyNow();

        QVERIFY(drive(w.clock(), [&] { return w.engine().statusCalls == 2; }, 9s));
        QCOMPARE(wholeMillis(handedOver, w.clock().steadyNow()), 8000);
        QCoreApplication::processEvents();
        QCOMPARE(w.vpn._vpnState, connected ? DuvuzEroStates::connected : DuvuzEroStates::connecting);
        QCOMPARE(w.log.contains(QStringLiteral(
                     "OpenVPN fallback: no status event received within timeout, optimistically setting connected")),
                 connected);
        QCOMPARE(w.log.contains(QStringLiteral("OpenVPN fallback: openvpn is not running, the tunnel is not counted as up")),
                 !connected);

        // The user gives up; the flow gives way at its next poll.
        const auto disconnect = start(w.vpn.disconnectOpenVpn());
        QVERIFY(drive(w.clock(), [&] { return run->finished && disconnect->finished; }, 10s));
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::disconnected);
    }

    // The second account request takes longer than 6 s: the retry gives up
    // at 6 s and cleans up.
    void slowSecondAccountRequestTimesOut()
    {
        FlowWorld w;
        w.world.panel.faults().script("POST", QStringLiteral("vpn/get-openvpn"), {Fault{}, Fault{}, Fault::hang()});
        const auto run = w.connect();
        QVERIFY(drive(w.clock(), [&] { return w.panelCalls(QStringLiteral("openvpn/clients/*")) == 1; }, 40s));
        QVERIFY(drive(w.clock(), [&] { return w.panelCalls(QStringLiteral("vpn/get-openvpn")) == 3; }, 2s));
        const SteadyTime asked = w.clock().steadyNow();
        // The request hangs: only the clock moves now.
        while (!w.log.contains(QStringLiteral("Timeout fetching OpenVPN config for 127.0.0.1"))
               && wholeMillis(asked, w.clock().steadyNow()) < 7000) {
            QCoreApplication::processEvents();
            w.clock().advance(100ms);
        }
        QVERIFY(w.log.contains(QStringLiteral("Timeout fetching OpenVPN config for 127.0.0.1")));
        QVERIFY(wholeMillis(asked, w.clock().steadyNow()) <= 6100);
        QCoreApplication::processEvents();
        QVERIFY(run->finished);
        QVERIFY(!run->result);
        QCOMPARE(w.engine().count("connect"), 1);
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::disconnected);
    }

    // A disconnect during the polling: the next poll gives way, the fallback
    // timer was cancelled, and the disconnect ends 1.5 s after the facade.
    void disconnectDuringPolling()
    {
        FlowWorld w;
        w.engine().disconnectTime = 200ms;
        const auto run = w.connect();
        QVERIFY(drive(w.clock(), [&] { return w.engine().statusCalls == 3; }, 10s));
        const SteadyTime asked = w.clock().steadyNow();
        const auto disconnect = start(w.vpn.disconnectOpenVpn());
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::disconnecting);
        QVERIFY(!w.stored(keys::connectTime) && !w.stored(keys::connectedProtocol));

        QVERIFY(drive(w.clock(), [&] { return run->finished; }, 2s));
        QVERIFY(run->result);
        QVERIFY(w.log.contains(QStringLiteral("Connection monitoring aborted: user requested disconnect")));
        QCOMPARE(w.engine().statusCalls, 3);
        QVERIFY(!disconnect->finished);

        QVERIFY(drive(w.clock(), [&] { return disconnect->finished; }, 3s, 50ms));
        // The facade's 200 ms, then 1.5 s.
        QCOMPARE(wholeMillis(asked, w.clock().steadyNow()), 1700);
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::disconnected);
        QVERIFY(!w.vpn.isDisconnecting && !w.vpn.isConnecting && !w.vpn.isLoading);
        QVERIFY(w.log.contains(QStringLiteral("OpenVPN disconnected successfully")));
        // The fallback timer would have fired by now.
        w.clock().advance(10s);
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::disconnected);
        QVERIFY(!w.log.mentions(QStringLiteral("OpenVPN fallback")));
    }

    void connectDuringDisconnectIsRefused()
    {
        FlowWorld w;
        w.engine().disconnectTime = 2s;
        const auto disconnect = start(w.vpn.disconnectOpenVpn());
        const auto run = w.connect();
        QVERIFY(run->finished);
        QVERIFY(!run->result);
        QVERIFY(w.log.contains(QStringLiteral("connectOpenVpn blocked: disconnection in progress")));
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::disconnected);
        QVERIFY(!w.vpn.isConnecting && !w.vpn.isLoading);
        QCOMPARE(w.engine().count("connect"), 0);
        QVERIFY(drive(w.clock(), [&] { return disconnect->finished; }, 4s));
    }

    // An explicit connect 4 s after a disconnect clears the 10 s suppression and goes on.
    void explicitConnectClearsSuppression()
    {
        FlowWorld w;
        const auto disconnect = start(w.vpn.disconnectOpenVpn());
        QVERIFY(drive(w.clock(), [&] { return disconnect->finished; }, 2s));
        QVERIFY(w.vpn.suppressUntil.has_value());
        w.clock().advance(4s);

        w.engine().steady = reported(true);
        const auto run = w.connect();
        QVERIFY(w.log.contains(
            QStringLiteral("connectOpenVpn: Clearing suppression period - user explicitly requested connection")));
        QVERIFY(!w.vpn.suppressUntil && !w.vpn._blockStartedEvents);
        QVERIFY(drive(w.clock(), [&] { return run->finished; }, 10s));
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::connected);
    }

    // Failures that end the flow in `disconnected`, each told with the bar:
    // the helper refused the profile (openvpn did not start), or nothing to
    // connect to.
    void failuresEndDisconnected()
    {
        FlowWorld w;
        w.engine().acceptConnect = false;
        auto run = w.connect();
        QVERIFY(drive(w.clock(), [&] { return run->finished; }, 10s));
        QVERIFY(!run->result);
        QVERIFY(w.log.contains(QStringLiteral("Windows OpenVPN connection initiation failed for 127.0.0.1")));
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::disconnected);
        QVERIFY(!w.vpn.acceptingStatusEvents);
        QVERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), QStringLiteral("Connection Failed"));
        QCOMPARE(customSnackbar().text(), QStringLiteral("An unexpected error occurred while connecting."));
        QCOMPARE(customSnackbar().color(), barColors::accentRed);
        customSnackbar().hide();
        w.clock().advance(10s);
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::disconnected);

        w.vpn.servers = catalogueWith({});
        run = w.connect();
        QVERIFY(drive(w.clock(), [&] { return run->finished; }, 5s));
        QVERIFY(!run->result);
        QVERIFY(w.log.contains(QStringLiteral("Error connecting OpenVPN: No servers available")));
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::disconnected);
        QVERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), QStringLiteral("Connection Failed"));
        QCOMPARE(customSnackbar().color(), barColors::accentRed);
    }

    // The tunnel service refusing this user is the platform's permission
    // error: "Permission Denied", nothing to stop, no fallback that would
    // later call the tunnel connected.
    void refusedPermissionShowsPermissionDenied()
    {
        FlowWorld w;
        w.engine().refusePermission = true;
        w.engine().steady = reported(true);
        auto run = w.connect();
        QVERIFY(drive(w.clock(), [&] { return run->finished; }, 10s));
        QVERIFY(!run->result);
        QVERIFY(w.log.contains(QStringLiteral("Error connecting OpenVPN: not authorised to control the VPN tunnel")));
        QVERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), QStringLiteral("Permission Denied"));
        QCOMPARE(customSnackbar().text(), QStringLiteral("Please allow VPN permissions to connect."));
        QCOMPARE(customSnackbar().icon(), QStringLiteral("security"));
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::disconnected);
        QVERIFY(!w.vpn.isConnecting && !w.vpn.isLoading);
        QCOMPARE(w.engine().count("connect"), 1);
        w.clock().advance(20s);
        QCOMPARE(w.vpn._vpnState, DuvuzEroStates::disconnected);
        customSnackbar().hide();
    }
};

QTEST_GUILESS_MAIN(TestOpenVpnFlow)
#include "test_openvpn_flow.moc"
