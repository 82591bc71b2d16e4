// The controller after the splash hands it over: automatic connection and its
// refusals, the stored switches, the guest refresh every 10 s, sign-out and
// release.
#include "account_flow_support.h"

#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/screen_stack.h"
#include "panel/api_services.h"
#include "support/panel_fixture.h"
#include "support/quiet_world.h"
#include "support/recording_vpn_provider.h"

#include <QSignalSpy>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

// An account state that counts its refreshes; a refresh may fail.
struct CountingAccount : AccountState {
    // Counts attempts, not successes: it goes up before the failing switch is looked at.
    int guestRefreshes = 0;
    int userRefreshes = 0;
    // Plain members, so a test can change the answers while a controller is already polling.
    bool guest = true;
    bool failing = false;

    // Being a coroutine, it keeps the exception in its task and hands it over where the task is
    // awaited, as a failing panel call would.
    QCoro::Task<> getGuestUser() override
    {
        ++guestRefreshes;
        if (failing)
            throw std::runtime_error("panel unreachable");
        co_return;
    }
    // Counted apart from the guest refreshes, so a test can tell which of the two start-up asked
    // for. The failing switch has no effect here.
    QCoro::Task<> getUser() override
    {
        ++userRefreshes;
        co_return;
    }
    bool isGuest() const override { return guest; }
};

// The smallest catalogue that counts as having servers: one location, one city, one endpoint. It
// is built from the inside out because each level is copied into the next, so a later change to
// endpoint would not show in the result.
std::vector<Server> oneLocation()
{
    VpsServer endpoint;
    endpoint.domain = QStringLiteral("node.example.net");
    endpoint.role = QStringLiteral("primary");
    VpsGroup group;
    group.servers = std::vector<VpsServer>{endpoint};
    SubServer city;
    city.name = QStringLiteral("Berlin - DE");
    city.vpsGroup = group;
    Server location;
    location.name = QStringLiteral("Germany");
    location.subServers = std::vector<SubServer>{city};
    return {location};
}

// A controller whose back-ends report a fixed live status for a tunnel left
// running, and record what start-up asked of them.
class RestoringVpnProvider : public RecordingVpnProvider {
public:
    QString liveStatus = QStringLiteral("stopped");
    // One entry for each look at the tunnel, in order. An empty list proves that the restore
    // stopped before asking.
    QStringList asked;

protected:
    // Notes the protocol it was asked about, with "none" for a missing one, then answers at once.
    // Any delay a test sees therefore comes from the controller, not from this back-end.
    QCoro::Task<QString> _liveTunnelStatus(std::optional<QString> storedProtocol) override
    {
        asked.append(storedProtocol.value_or(QStringLiteral("none")));
        co_return liveStatus;
    }
};

} // namespace

// Delays are driven by advancing the world's clock, so a test can stand one millisecond before a
// deadline and then on it. QTRY_VERIFY only lets the event loop finish work that is already due.
class TestRestore : public QObject {
    Q_OBJECT

private slots:
    // The message bar is shared by the whole process, so a message left showing would carry over
    // into the next test.
    void cleanup() { customSnackbar().hide(); }

    void autoConnectRefusesOrStarts_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("suppressed");
        QTest::addColumn<bool>("withServers");
        QTest::addColumn<bool>("connecting");
        // Several rows end without a connection, so the logged line is what tells which condition
        // stopped it.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("toggled");
        // The base case: each later row changes one condition of it and must lose the connection.
        QTest::newRow("on, catalogue present") << true << false << false << true << false
                                               << "Auto connecting VPN..." << true;
        QTest::newRow("off") << false << false << false << true << false << "autoConnect: autoConnectOn=false" << false;
        QTest::newRow("recent disconnect") << true << true << false << true << false
                                           << "autoConnect: Blocked - _blockStartedEvents is true" << false;
        QTest::newRow("suppression period") << true << false << true << true << false
                                            << "autoConnect: Blocked - still in suppression period" << false;
        QTest::newRow("no servers") << true << false << false << false << false
                                    << "autoConnect: Blocked - no servers available" << false;
        // Passes the stored switch, hence the "true" in its line, but must not start a second
        // connection beside the running one.
        QTest::newRow("a connect already runs") << true << false << false << true << true
                                                << "autoConnect: autoConnectOn=true" << false;
    }

    void autoConnectRefusesOrStarts()
    {
        QFETCH(bool, stored);
        QFETCH(bool, blocked);
        QFETCH(bool, suppressed);
        QFETCH(bool, withServers);
        QFETCH(bool, connecting);
        QFETCH(QString, line);
        QFETCH(bool, toggled);
        QuietWorld world;
        // Set in the preferences and not on the controller, so autoConnect() has to load it; the
        // check of autoConnectOn below confirms that.
        world.preferences->setBool(QStringLiteral("autoConnect"), stored);
        LogCapture log;
        RecordingVpnProvider vpn;
        vpn._blockStartedEvents = blocked;
        // One millisecond ahead of a clock that stands still is the shortest suppression that
        // still blocks.
        if (suppressed)
            vpn.suppressUntil = world.clock.steadyNow() + 1ms;
        if (withServers)
            vpn.servers = oneLocation();
        vpn.isConnecting = connecting;
        QObject view;
        RUN_FLOW(vpn.autoConnect(&view));
        QCOMPARE(vpn.autoConnectOn, stored);
        QVERIFY2(log.contains(line), qPrintable(log.lines().join('\n')));
        // The call shows that the connect method was reached, and connectRequested that the
        // controller also recorded the wish to connect. Both must stay unset on a refusal.
        QCOMPARE(vpn.calls.contains(QStringLiteral("connectVmessVlessWireGuard")), toggled);
        QCOMPARE(vpn.connectRequested, toggled);
    }

    void suppressionThatEndedAllowsAutoConnect()
    {
        QuietWorld world;
        world.preferences->setBool(QStringLiteral("autoConnect"), true);
        RecordingVpnProvider vpn;
        vpn.servers = oneLocation();
        vpn.suppressUntil = world.clock.steadyNow() + 9s;
        // Lands exactly on suppressUntil, so the period is over once the clock reaches it, not
        // just after it. Together with the 1 ms row above this fixes the boundary from both sides.
        world.clock.advance(9s);
        QObject view;
        RUN_FLOW(vpn.autoConnect(&view));
        // Compares the whole list: one connect call and no other recorded call.
        QCOMPARE(vpn.calls, QStringList{QStringLiteral("connectVmessVlessWireGuard")});
    }

    // The live status decides whether the tunnel counts as connected, and the sync phase decides
    // what a stopped status does to the stored time. Each row names the log line of the branch it
    // must take.
    void restoreFollowsStoredTimeAndLiveStatus_data()
    {
        QTest::addColumn<QString>("storedTime");       // "" stored nothing; "5min" five minutes ago
        QTest::addColumn<QString>("storedProtocol");   // "" stored nothing
        QTest::addColumn<QString>("liveStatus");
        QTest::addColumn<bool>("syncPhase");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("protocol");
        // Speaks for both stored keys, the time and the protocol, which are kept or cleared
        // together.
        QTest::addColumn<bool>("timeKept");
        QTest::addColumn<QString>("line");
        QTest::newRow("live VLESS tunnel") << "5min" << "vless" << "started" << true << true << "vless" << true
                                           << "CheckAndRestoreTimer: Restoring timer with elapsed time: 300 seconds";
        // The status is matched without regard to case, and "running" counts as live just as
        // "started" does.
        QTest::newRow("status text in capitals") << "5min" << "wireguard" << "RUNNING" << true << true << "wireguard"
                                                 << true << "checkAndRestoreTimer: Timer restored successfully";
        QTest::newRow("live OpenVPN tunnel") << "5min" << "openvpn" << "started" << true << true << "openvpn" << true
                                             << "checkAndRestoreTimer: Restored protocol to openvpn";
        // An unknown name does not stop the restore: the tunnel counts as connected and the
        // protocol falls back to vmess.
        QTest::newRow("protocol naming nothing") << "5min" << "Protocol.ssh" << "started" << true << true << "vmess"
                                                 << true << "checkAndRestoreTimer: Restored protocol to vmess";
        // This row and the next differ only in the sync phase. During it a stopped status is not
        // yet final, so the stored time stays for the status stream to settle; afterwards the same
        // status clears it.
        QTest::newRow("stopped during the sync phase") << "5min" << "vless" << "stopped" << true << false << "vless"
                                                       << true << "checkAndRestoreTimer: Status is stopped; leaving stored time intact and waiting for status stream";
        QTest::newRow("stopped after the sync phase") << "5min" << "vless" << "stopped" << false << false << "vless"
                                                      << false << "checkAndRestoreTimer: VPN not connected, clearing stored time";
        // Even after the sync phase a status that is neither live nor stopped clears nothing.
        QTest::newRow("status neither way") << "5min" << "vless" << "error" << false << false << "vless" << true
                                            << "checkAndRestoreTimer: Status is error; leaving stored time intact and waiting for status stream";
        // An unreadable time blocks the restore even though the tunnel is live, and the stored
        // values stay untouched.
        QTest::newRow("time not a date") << "garbage" << "vless" << "started" << true << false << "vless" << true
                                         << "checkAndRestoreTimer: Error - stored connection time is unreadable";
        QTest::newRow("time in the future") << "future" << "vless" << "started" << true << false << "vless" << true
                                            << "checkAndRestoreTimer: Error - stored connection time is unreadable";
        // Has the form of a valid date, yet is refused with the same line as text that is no date.
        QTest::newRow("time far past") << "0999-05-01 10:00:00.000" << "vless" << "started" << true << false << "vless"
                                       << true << "checkAndRestoreTimer: Error - stored connection time is unreadable";
    }

    void restoreFollowsStoredTimeAndLiveStatus()
    {
        QFETCH(QString, storedTime);
        QFETCH(QString, storedProtocol);
        QFETCH(QString, liveStatus);
        QFETCH(bool, syncPhase);
        QFETCH(bool, connected);
        QFETCH(QString, protocol);
        QFETCH(bool, timeKept);
        QFETCH(QString, line);
        QuietWorld world;
        QString text = storedTime;
        // The table holds markers because the real times depend on the clock of the world just
        // created. Five minutes back gives the 300 seconds of the first row's line, and minus five
        // minutes lies ahead of now.
        if (storedTime == QLatin1String("5min"))
            text = world.storedTimeAgo(5min);
        else if (storedTime == QLatin1String("future"))
            text = world.storedTimeAgo(-5min);
        world.preferences->setString(QStringLiteral("connectTime"), text);
        world.preferences->setString(QStringLiteral("connectedProtocol"), storedProtocol);
        LogCapture log;
        RestoringVpnProvider vpn;
        vpn.liveStatus = liveStatus;
        vpn.initialSyncPhase = syncPhase;
        // Starts the flow without waiting for its end, so the clock can be moved while it is held
        // in its delay.
        FlowRun run(vpn.checkAndRestoreTimer());
        world.clock.advance(499ms);
        QVERIFY(vpn.asked.isEmpty()); // half a second passes before the look
        // The 500th millisecond releases the delay; at 499 the tunnel had not been asked about
        // yet.
        world.clock.advance(1ms);
        QTRY_VERIFY(run.finished());
        // Holds for every row, the unreadable times included: the tunnel is asked about exactly
        // once, with the stored protocol.
        QCOMPARE(vpn.asked, QStringList{storedProtocol});
        QVERIFY2(log.contains(line), qPrintable(log.lines().join('\n')));
        // Compared as a truth value, so the false rows only require that the state is not
        // connected.
        QCOMPARE(vpn._vpnState == DuvuzEroStates::connected, connected);
        QCOMPARE(name(vpn.protocol), protocol);
        QCOMPARE(world.preferences->contains(QStringLiteral("connectTime")), timeKept);
        QCOMPARE(world.preferences->contains(QStringLiteral("connectedProtocol")), timeKept);
    }

    void protocolWithoutTimeIsCleared()
    {
        QuietWorld world;
        world.preferences->setString(QStringLiteral("connectedProtocol"), QStringLiteral("vless"));
        LogCapture log;
        RestoringVpnProvider vpn;
        // A live tunnel is reported on purpose: without a stored time it must not even be asked
        // about.
        vpn.liveStatus = QStringLiteral("started");
        FlowRun run(vpn.checkAndRestoreTimer());
        // The clock is never advanced here, so this path must end without the half-second delay.
        QTRY_VERIFY(run.finished());
        QVERIFY(vpn.asked.isEmpty());
        QVERIFY(!world.preferences->contains(QStringLiteral("connectedProtocol")));
        QVERIFY(log.contains(QStringLiteral("checkAndRestoreTimer: Cleared stale connectedProtocol")));
        QCOMPARE(vpn._vpnState, DuvuzEroStates::disconnected);
    }

    void restoreIsSkippedDuringADisconnect_data()
    {
        QTest::addColumn<bool>("disconnecting");
        QTest::addColumn<QString>("line");
        QTest::newRow("disconnect running") << true << "checkAndRestoreTimer: Skipping - disconnect in progress";
        QTest::newRow("recent disconnect") << false << "checkAndRestoreTimer: Skipping - _blockStartedEvents is true";
    }

    void restoreIsSkippedDuringADisconnect()
    {
        QFETCH(bool, disconnecting);
        QFETCH(QString, line);
        QuietWorld world;
        // A valid stored time gives the restore something to do, so only the guard under test can
        // stop it.
        world.preferences->setString(QStringLiteral("connectTime"), world.storedTimeAgo(1min));
        LogCapture log;
        RestoringVpnProvider vpn;
        vpn.isDisconnecting = disconnecting;
        // Exactly one of the two guards is set in each row, so the logged line shows which one
        // ended the restore.
        vpn._blockStartedEvents = !disconnecting;
        FlowRun run(vpn.checkAndRestoreTimer());
        QTRY_VERIFY(run.finished());
        QVERIFY(log.contains(line));
        QVERIFY(vpn.asked.isEmpty());
    }

    // Start-up with a WireGuard tunnel still up: restored before the
    // catalogue is fetched for the restored protocol; the guest is refreshed
    // and polled; the sync phase ends 10 s after init.
    void initRestoresThenFetchesAndPolls()
    {
        PanelFixture world;
        world.signInAsGuest();
        // Ninety seconds before the test clock's now, written as local time with milliseconds.
        world.preferences->setString(QStringLiteral("connectTime"),
                                     QDateTime::fromMSecsSinceEpoch(
                                         std::chrono::duration_cast<std::chrono::milliseconds>(
                                             (world.clock.now() - 90s).time_since_epoch()).count())
                                         .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        world.preferences->setString(QStringLiteral("connectedProtocol"), QStringLiteral("wireguard"));
        // Differs from the connected protocol on purpose. If init() fetched for the selected
        // protocol before restoring the tunnel, the query checked below would not ask for
        // wg_openvpn.
        world.preferences->setString(QStringLiteral("selectedProtocol"), QStringLiteral("vless"));
        // The spacing is static and not part of the fixture, so it is reset to keep earlier
        // fetches from affecting this one.
        ApiServices::resetFetchSpacing();
        LogCapture log;
        CountingAccount account;
        RestoringVpnProvider vpn;
        vpn.liveStatus = QStringLiteral("started");
        // Has to be set before init(), which refreshes the user and starts the guest polling
        // through it.
        vpn.setAccountState(&account);
        QObject splash;
        FlowRun run(vpn.init(&splash));
        // Half a second on the clock before the look at the tunnel.
        world.clock.advance(500ms);
        QTRY_VERIFY(run.finished());
        QCOMPARE(vpn.asked, QStringList{QStringLiteral("wireguard")});

        QCOMPARE(vpn._vpnState, DuvuzEroStates::connected);
        QCOMPARE(vpn.protocol, Protocols::wireguard);
        QVERIFY(!vpn.servers.empty());
        const auto fetched = world.panel.requestsTo("GET", QStringLiteral("servers"));
        QVERIFY(!fetched.isEmpty());
        // The first request is the telling one: a later fetch for the right family would not prove
        // that the restore came first.
        QCOMPARE(fetched.first().query.queryItemValue(QStringLiteral("protocol")), QStringLiteral("wg_openvpn"));
        QVERIFY(log.contains(QStringLiteral("init: Starting initial sync phase")));
        QVERIFY(log.contains(QStringLiteral("🔄 Starting guest user polling (every 10 seconds)")));
        QCOMPARE(account.userRefreshes, 1);
        QVERIFY(vpn.initialSyncPhase);
        // Start-up itself refreshes the guest, so the count is taken as a baseline and only the
        // growth is checked.
        const int refreshes = account.guestRefreshes;
        // The same ten seconds end the sync phase and contain one polling tick, hence exactly one
        // more refresh.
        world.clock.advance(10s);
        QVERIFY(!vpn.initialSyncPhase);
        QVERIFY(log.contains(QStringLiteral("init: Initial sync phase ended")));
        QCOMPARE(account.guestRefreshes, refreshes + 1);
        vpn.dispose();
    }

    void switchesAreStoredAndLoaded()
    {
        QuietWorld world;
        LogCapture log;
        {
            // The inner block destroys the first controller before the values are read, so the
            // second can learn them only from the preferences.
            VpnProvider vpn;
            RUN_FLOW(vpn.loadDnsLeakProtection());
            QVERIFY(vpn.dnsLeakProtection); // missing means on
            // Attached after loading, so only the three changes below are counted, one
            // notification for each.
            QSignalSpy notified(&vpn, &VpnProvider::changed);
            vpn.toggleDnsLeakProtection();
            vpn.toggleAutoConnectState();
            vpn.setFullMaskSelected(true);
            QCOMPARE(notified.count(), 3);
            QVERIFY(log.contains(QStringLiteral("DNS Leak Protection toggled: false")));
            QVERIFY(log.contains(QStringLiteral("Auto Connect toggled: true")));
        }
        // Comparing with a filled optional tells a stored false from a missing value, and a
        // missing value would load as on.
        QCOMPARE(world.preferences->getBool(QStringLiteral("dnsLeakProtection")), std::optional<bool>(false));
        QCOMPARE(world.preferences->getBool(QStringLiteral("autoConnect")), std::optional<bool>(true));
        QCOMPARE(world.preferences->getBool(QStringLiteral("isFullMaskSelected")), std::optional<bool>(true));
        VpnProvider next;
        // The counterpart of the default above: once false is stored, loading must not fall back
        // to on.
        RUN_FLOW(next.loadDnsLeakProtection());
        QVERIFY(!next.dnsLeakProtection);
    }

    void guestIsRefreshedEveryTenSecondsUntilDisposed()
    {
        QuietWorld world;
        LogCapture log;
        CountingAccount account;
        VpnProvider vpn;
        vpn.setAccountState(&account);
        QObject view;
        vpn.startGuestUserPolling(&view);
        QVERIFY(log.contains(QStringLiteral("🔄 Starting guest user polling (every 10 seconds)")));
        // The first refresh happens at once, without waiting for a tick.
        QCOMPARE(account.guestRefreshes, 1);
        // One millisecond short of the interval nothing may happen; the next millisecond completes
        // 10000 and brings the second refresh.
        world.clock.advance(9999ms);
        QCOMPARE(account.guestRefreshes, 1);
        world.clock.advance(1ms);
        QCOMPARE(account.guestRefreshes, 2);
        QVERIFY(log.contains(QStringLiteral("🔄 Polling guest user data...")));

        // A failing refresh is logged and tried again at the next tick; the
        // polling goes on after the account stopped being a guest.
        account.failing = true;
        account.guest = false;
        world.clock.advance(10s);
        // The failed attempt is counted as well, since the counter goes up before the exception.
        // The fourth refresh below shows that the failure did not end the timer.
        QCOMPARE(account.guestRefreshes, 3);
        QVERIFY(log.contains(QStringLiteral("❌ Error polling guest user: panel unreachable")));
        world.clock.advance(10s);
        QCOMPARE(account.guestRefreshes, 4);

        vpn.dispose();
        // Sixty seconds would hold six ticks if the timer were still running.
        world.clock.advance(60s);
        QCOMPARE(account.guestRefreshes, 4);
        // Nothing may stay scheduled on the clock: the timer has to be removed, not just ignored
        // when it fires.
        QCOMPARE(world.clock.pendingCount(), 0u);
    }

    void nonGuestIsNotPolled()
    {
        QuietWorld world;
        LogCapture log;
        CountingAccount account;
        account.guest = false;
        VpnProvider vpn;
        vpn.setAccountState(&account);
        vpn.startGuestUserPolling({});
        QVERIFY(log.contains(QStringLiteral("⏸️ Not starting guest polling - user is not a guest")));
        // Long enough for three ticks, so a timer started in spite of the log line would show.
        world.clock.advance(30s);
        QCOMPARE(account.guestRefreshes, 0);
        // Polling never started, so no provider was set. That lets the direct call below reach the
        // guard for a missing one, which logs and returns without an exception.
        QVERIFY(!vpn.authProvider);
        RUN_FLOW(vpn._pollGuestUserData());
        QVERIFY(log.contains(QStringLiteral("⚠️ Auth provider not available for polling")));
    }

    void signOutClearsEverythingAndStopsBothBackEnds()
    {
        QuietWorld world;
        LogCapture log;
        Preferences &store = *world.preferences;
        // A mix of account, consent, appearance and connection values, so clearing only the
        // sign-in data would be noticed.
        store.setString(QStringLiteral("app_account_token"), QStringLiteral("token"));
        store.setBool(QStringLiteral("isGuest"), true);
        store.setBool(QStringLiteral("user_consent_accepted"), true);
        store.setBool(QStringLiteral("darkMode"), true);
        store.setString(QStringLiteral("connectTime"), world.storedTimeAgo(1min));
        // Two screens are stacked so the check at the end can tell a replaced stack from one that
        // merely gained a screen.
        appNavigatorKey().replaceAll(QStringLiteral("BottomNavBar"));
        appNavigatorKey().push(QStringLiteral("SettingsScreen"));
        RecordingVpnProvider vpn;
        // Both switches are on in memory before signing out. Afterwards autoConnectOn must be off,
        // while darkMode keeps its value although its stored key is gone.
        vpn.autoConnectOn = true;
        vpn.darkMode = true;
        QObject view;
        RUN_FLOW(vpn.signOut(&view));
        for (const char *key : {"app_account_token", "isGuest", "user_consent_accepted", "darkMode", "connectTime"})
            QVERIFY2(!store.contains(QString::fromLatin1(key)), key);
        QVERIFY(!vpn.autoConnectOn);
        QVERIFY(vpn.darkMode); // kept in memory until the next start
        // Both back-ends are stopped although this test never connected either, so sign-out does
        // not depend on which one is believed to run.
        QVERIFY(vpn.calls.contains(QStringLiteral("disconnectSingbox")));
        QVERIFY(vpn.calls.contains(QStringLiteral("disconnectOpenVpn")));
        // The onboarding screen must be the only one left, so there is no signed-in screen to go
        // back to.
        QCOMPARE(appNavigatorKey().screens(), QStringList{QStringLiteral("OnboardingScreenWithLoader")});
        QVERIFY(log.contains(QStringLiteral("User Signed Out Successfully")));
    }
};

// Unlike the guiless variant, this creates a GUI or widgets application when those Qt modules are
// linked in.
QTEST_MAIN(TestRestore)
#include "test_restore.moc"
