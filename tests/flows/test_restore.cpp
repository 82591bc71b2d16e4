// The controller after the splash hands it over: automatic connection and its
// refusals, the stored switches, the guest refresh every 10 s, sign-out and
// release.
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/screen_stack.h"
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
    int guestRefreshes = 0;
    int userRefreshes = 0;
    bool guest = true;
    bool failing = false;

    QCoro::Task<> getGuestUser() override
    {
        ++guestRefreshes;
        if (failing)
            throw std::runtime_error("panel unreachable");
        co_return;
    }
    QCoro::Task<> getUser() override
    {
        ++userRefreshes;
        co_return;
    }
    bool isGuest() const override { return guest; }
};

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

void runToEnd(QCoro::Task<> task)
{
    bool done = false;
    auto wrapper = [](QCoro::Task<> inner, bool *flag) -> QCoro::Task<> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(task), &done);
    QTRY_VERIFY(done);
}

} // namespace

class TestRestore : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { customSnackbar().hide(); }

    void autoConnectRefusesOrStarts_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("suppressed");
        QTest::addColumn<bool>("withServers");
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("toggled");
        QTest::newRow("on, catalogue present") << true << false << false << true << false
                                               << "Auto connecting VPN..." << true;
        QTest::newRow("off") << false << false << false << true << false << "autoConnect: autoConnectOn=false" << false;
        QTest::newRow("recent disconnect") << true << true << false << true << false
                                           << "autoConnect: Blocked - _blockStartedEvents is true" << false;
        QTest::newRow("suppression period") << true << false << true << true << false
                                            << "autoConnect: Blocked - still in suppression period" << false;
        QTest::newRow("no servers") << true << false << false << false << false
                                    << "autoConnect: Blocked - no servers available" << false;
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
        world.preferences->setBool(QStringLiteral("autoConnect"), stored);
        LogCapture log;
        RecordingVpnProvider vpn;
        vpn._blockStartedEvents = blocked;
        if (suppressed)
            vpn.suppressUntil = world.clock.steadyNow() + 1ms;
        if (withServers)
            vpn.servers = oneLocation();
        vpn.isConnecting = connecting;
        QObject view;
        runToEnd(vpn.autoConnect(&view));
        QCOMPARE(vpn.autoConnectOn, stored);
        QVERIFY2(log.contains(line), qPrintable(log.lines().join('\n')));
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
        world.clock.advance(9s);
        QObject view;
        runToEnd(vpn.autoConnect(&view));
        QCOMPARE(vpn.calls, QStringList{QStringLiteral("connectVmessVlessWireGuard")});
    }

    void switchesAreStoredAndLoaded()
    {
        QuietWorld world;
        LogCapture log;
        {
            VpnProvider vpn;
            runToEnd(vpn.loadDnsLeakProtection());
            QVERIFY(vpn.dnsLeakProtection); // missing means on
            QSignalSpy notified(&vpn, &VpnProvider::changed);
            vpn.toggleDnsLeakProtection();
            vpn.toggleAutoConnectState();
            vpn.setFullMaskSelected(true);
            QCOMPARE(notified.count(), 3);
            QVERIFY(log.contains(QStringLiteral("DNS Leak Protection toggled: false")));
            QVERIFY(log.contains(QStringLiteral("true")));
        }
        QCOMPARE(world.preferences->getBool(QStringLiteral("dnsLeakProtection")), std::optional<bool>(false));
        QCOMPARE(world.preferences->getBool(QStringLiteral("autoConnect")), std::optional<bool>(true));
        QCOMPARE(world.preferences->getBool(QStringLiteral("isFullMaskSelected")), std::optional<bool>(true));
        VpnProvider next;
        runToEnd(next.loadDnsLeakProtection());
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
        QCOMPARE(account.guestRefreshes, 1);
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
        QCOMPARE(account.guestRefreshes, 3);
        QVERIFY(log.contains(QStringLiteral("❌ Error polling guest user: panel unreachable")));
        world.clock.advance(10s);
        QCOMPARE(account.guestRefreshes, 4);

        vpn.dispose();
        world.clock.advance(60s);
        QCOMPARE(account.guestRefreshes, 4);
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
        world.clock.advance(30s);
        QCOMPARE(account.guestRefreshes, 0);
        QVERIFY(!vpn.authProvider);
        runToEnd(vpn._pollGuestUserData());
        QVERIFY(log.contains(QStringLiteral("⚠️ Auth provider not available for polling")));
    }

    void signOutClearsEverythingAndStopsBothBackEnds()
    {
        QuietWorld world;
        LogCapture log;
        Preferences &store = *world.preferences;
        store.setString(QStringLiteral("app_account_token"), QStringLiteral("token"));
        store.setBool(QStringLiteral("isGuest"), true);
        store.setBool(QStringLiteral("user_consent_accepted"), true);
        store.setBool(QStringLiteral("darkMode"), true);
        store.setString(QStringLiteral("connectTime"), world.storedTimeAgo(1min));
        appNavigatorKey().replaceAll(QStringLiteral("BottomNavBar"));
        appNavigatorKey().push(QStringLiteral("SettingsScreen"));
        RecordingVpnProvider vpn;
        vpn.autoConnectOn = true;
        vpn.darkMode = true;
        QObject view;
        runToEnd(vpn.signOut(&view));
        for (const char *key : {"app_account_token", "isGuest", "user_consent_accepted", "darkMode", "connectTime"})
            QVERIFY2(!store.contains(QString::fromLatin1(key)), key);
        QVERIFY(!vpn.autoConnectOn);
        QVERIFY(vpn.darkMode); // kept in memory until the next start
        QVERIFY(vpn.calls.contains(QStringLiteral("disconnectSingbox")));
        QVERIFY(vpn.calls.contains(QStringLiteral("disconnectOpenVpn")));
        QCOMPARE(appNavigatorKey().screens(), QStringList{QStringLiteral("OnboardingScreenWithLoader")});
        QVERIFY(log.contains(QStringLiteral("User Signed Out Successfully")));
    }
};

QTEST_MAIN(TestRestore)
#include "test_restore.moc"
