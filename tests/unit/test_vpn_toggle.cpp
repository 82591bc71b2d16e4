// The toggle's debounce, guards, selection repair and dispatch, against a
// controller whose four flows only record that they were called.
#include "connection/vpn_provider.h"
#include "core/debug_log.h"
#include "core/manual_clock.h"
#include "core/message_bar.h"
#include "support/connection_metatypes.h"
#include "support/recording_vpn_provider.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

// Role decides which endpoint is primary, and domain is the part that shows up in results and log
// lines, so tests tell endpoints apart by it.
VpsServer endpoint(qint64 id, const QString &domain, const QString &role)
{
    VpsServer server;
    server.id = id;
    server.domain = domain;
    server.role = role;
    return server;
}

// The optional keeps two cases apart: an empty vector is a group with no endpoints, nullopt is a
// group whose endpoint list is absent. The group itself is set in both; a city without one has to
// be built by hand.
SubServer city(qint64 id, std::optional<std::vector<VpsServer>> endpoints)
{
    SubServer sub;
    sub.id = id;
    sub.name = QStringLiteral("City %1").arg(id);
    VpsGroup group;
    group.servers = std::move(endpoints);
    sub.vpsGroup = group;
    return sub;
}

// As with city, nullopt means the list of cities is absent and an empty vector means it is there
// but has no entries.
Server location(qint64 id, std::optional<std::vector<SubServer>> cities)
{
    Server server;
    server.id = id;
    server.name = QStringLiteral("Location %1").arg(id);
    server.subServers = std::move(cities);
    return server;
}

// Three locations, each with one city of two endpoints (the second primary).
std::vector<Server> catalogue()
{
    std::vector<Server> list;
    // Location 1 gets city 10 with endpoints 100 (a1.example.net) and 101 (p1.example.net). The
    // backup comes first on purpose: code that simply took the first endpoint would log a1 and be
    // noticed.
    for (qint64 id = 1; id <= 3; ++id) {
        list.push_back(location(id, std::vector<SubServer>{city(id * 10, std::vector<VpsServer>{
                                        endpoint(id * 100, QStringLiteral("a%1.example.net").arg(id), "backup"),
                                        endpoint(id * 100 + 1, QStringLiteral("p%1.example.net").arg(id), "primary"),
                                    })}));
    }
    return list;
}

} // namespace

class TestVpnToggle : public QObject {
    Q_OBJECT

    ManualClock *clock = nullptr;
    // Built on the manual clock, so it has to be created after it and deleted before it.
    ScopedClock *scoped = nullptr;
    QObject *screen = nullptr;

private slots:
    // Qt Test calls this before each test and each data row. A fresh clock keeps elapsed time from
    // leaking between them, and the message bar, which outlives a test, starts hidden.
    void init()
    {
        clock = new ManualClock;
        scoped = new ScopedClock(*clock);
        screen = new QObject;
        customSnackbar().hide();
    }

    void cleanup()
    {
        customSnackbar().hide(); // its timer lives on this test's clock
        // Teardown runs in reverse order of creation. A test that has already deleted the screen
        // sets the pointer to null, which makes this delete do nothing.
        delete screen;
        delete scoped;
        delete clock;
    }

    // Toggles come at 0, 400 and 1000 ms. The one at 400 is blocked and must not restart the wait:
    // otherwise the last would come just 600 ms after it and be blocked too.
    void secondToggleWithinSecondIsDebounced()
    {
        RecordingVpnProvider vpn;
        vpn.servers = catalogue();
        LogCapture log;
        auto first = vpn.toggleVpn(screen);
        QCOMPARE(vpn.calls, QStringList{"connectVmessVlessWireGuard"});

        // The recorded flow brings up no connection, so the test sets by hand the state of one
        // that is up. The third toggle then has something to disconnect.
        vpn.isConnecting = false;
        vpn._vpnState = DuvuzEroStates::connected;
        clock->advance(400ms);
        auto second = vpn.toggleVpn(screen);
        QVERIFY(log.contains("toggleVpn blocked: debounce active (400ms since last toggle)"));
        QCOMPARE(vpn.calls.size(), 1);

        clock->advance(600ms); // 1000 ms after the first: accepted
        auto third = vpn.toggleVpn(screen);
        QCOMPARE(vpn.calls, (QStringList{"connectVmessVlessWireGuard", "disconnectSingbox", "disconnected"}));
    }

    // Toggles come at 0, 1000 and 1600 ms. The second passes the debounce and is refused by the
    // next guard, yet its time is the one that counts afterwards: the third is logged as 600 ms
    // after it, not 1600 ms after the first.
    void refusedToggleStillRestartsDebounce()
    {
        RecordingVpnProvider vpn;
        vpn.servers = catalogue();
        // Keeps the connect unfinished, so the connecting flag is still set when the second toggle
        // arrives.
        vpn.holdConnect = true;
        LogCapture log;
        auto first = vpn.toggleVpn(screen);
        clock->advance(1000ms);
        auto second = vpn.toggleVpn(screen);
        QVERIFY(log.contains("toggleVpn blocked: already connecting"));
        clock->advance(600ms);
        auto third = vpn.toggleVpn(screen);
        QVERIFY(log.contains("toggleVpn blocked: debounce active (600ms since last toggle)"));
        // Still one such line, so the third toggle was stopped by the debounce and did not reach
        // the connecting guard.
        QCOMPARE(log.count("toggleVpn blocked: already connecting"), 1);
    }

    // Age is counted in whole seconds and has to exceed 60. At 60.999 s it is 60 and the toggle is
    // refused; one second later it is 61, the flag is cleared and the same toggle connects again.
    void stuckConnectFlagIsResetAfterSixtyWholeSeconds()
    {
        RecordingVpnProvider vpn;
        vpn.servers = catalogue();
        vpn.protocol = Protocols::openvpn;
        vpn.holdConnect = true;
        LogCapture log;
        auto first = vpn.toggleVpn(screen);
        QCOMPARE(vpn.calls, QStringList{"connectOpenVpn"});
        QVERIFY(vpn.isConnecting);

        clock->advance(60s + 999ms); // 60 whole seconds: not yet stuck
        auto second = vpn.toggleVpn(screen);
        QVERIFY(log.contains("toggleVpn blocked: already connecting"));
        QVERIFY(!log.contains("toggleVpn: Resetting stuck isConnecting flag (was true for >60s)"));

        clock->advance(1s); // 61 s since the connect started
        // Clearing the flag is not enough for OpenVPN, which also ignores a toggle while the state
        // is connecting. The state is therefore put back by hand.
        vpn._vpnState = DuvuzEroStates::disconnected;
        auto third = vpn.toggleVpn(screen);
        QVERIFY(log.contains("toggleVpn: Resetting stuck isConnecting flag (was true for >60s)"));
        QCOMPARE(vpn.calls, (QStringList{"connectOpenVpn", "connectOpenVpn"}));
    }

    // shape selects a branch of the switch in the test body, so the numbers here and there must
    // match. Absent and empty lists are expected to give the same log line and message.
    void catalogueProblemsRefuseWithMessage_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("no servers") << 0 << "toggleVpn blocked: No servers available" << "No Servers"
                                    << "Please wait for servers to load or check your connection";
        QTest::newRow("empty city list") << 1 << "toggleVpn blocked: No subservers for selected server"
                                         << "Server Error" << "Selected server has no available locations";
        QTest::newRow("absent city list") << 2 << "toggleVpn blocked: No subservers for selected server"
                                          << "Server Error" << "Selected server has no available locations";
        QTest::newRow("group without endpoints") << 3 << "toggleVpn blocked: No VPS servers available" << "No Servers"
                                                 << "No servers available for this location. Try another server.";
        QTest::newRow("group endpoints absent") << 4 << "toggleVpn blocked: No VPS servers available" << "No Servers"
                                                << "No servers available for this location. Try another server.";
        QTest::newRow("city without group") << 5 << "toggleVpn blocked: No VPS servers available" << "No Servers"
                                            << "No servers available for this location. Try another server.";
    }

    void catalogueProblemsRefuseWithMessage()
    {
        QFETCH(int, shape);
        QFETCH(QString, logLine);
        QFETCH(QString, title);
        QFETCH(QString, text);
        RecordingVpnProvider vpn;
        // Shape 0 falls to the default and leaves the server list empty. The others each break the
        // chain location, city, group, endpoints one step further down.
        switch (shape) {
        case 1: vpn.servers = {location(1, std::vector<SubServer>{})}; break;
        case 2: vpn.servers = {location(1, std::nullopt)}; break;
        case 3: vpn.servers = {location(1, std::vector<SubServer>{city(1, std::vector<VpsServer>{})})}; break;
        case 4: vpn.servers = {location(1, std::vector<SubServer>{city(1, std::nullopt)})}; break;
        case 5: {
            SubServer bare;
            bare.id = 9;
            vpn.servers = {location(1, std::vector<SubServer>{bare})};
            break;
        }
        default: break;
        }
        LogCapture log;
        auto task = vpn.toggleVpn(screen);
        QVERIFY(log.contains(logLine));
        // The refusal must come before any flow starts, and the user has to be told why in the
        // bar.
        QVERIFY(vpn.calls.isEmpty());
        QVERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), title);
        QCOMPARE(customSnackbar().text(), text);
        QCOMPARE(customSnackbar().color(), barColors::red);

        // The same refusal for a screen that has gone: logged, no bar.
        customSnackbar().hide();
        // Moves past the debounce. Without it the second toggle would be logged as debounced and
        // the count below would stay at 1.
        clock->advance(1s);
        delete screen;
        // Cleared so that cleanup does not delete the screen a second time.
        screen = nullptr;
        auto again = vpn.toggleVpn(ViewRef(nullptr));
        QCOMPARE(log.count(logLine), 2);
        QVERIFY(!customSnackbar().shown());
    }

    // The catalogue has three locations with one city each, so 7 and 4 both lie past the end. The
    // toggle writes 0 into the fields and carries on connecting; a bad selection alone does not
    // refuse it.
    void invalidSelectionIsRepaired()
    {
        RecordingVpnProvider vpn;
        vpn.servers = catalogue();
        vpn._selectedServer = 7;
        vpn._selectedSubServer = 4;
        LogCapture log;
        auto task = vpn.toggleVpn(screen);
        QVERIFY(log.contains("Auto-fixing invalid _selectedServer: 7 -> 0"));
        QVERIFY(log.contains("Auto-fixing invalid _selectedSubServer: 4 -> 0"));
        QCOMPARE(vpn._selectedServer, 0);
        QCOMPARE(vpn._selectedSubServer, 0);
        QCOMPARE(vpn.calls, QStringList{"connectVmessVlessWireGuard"});
        // The first location's primary endpoint is the one logged.
        QVERIFY(log.contains("Selected server p1.example.net"));
        QVERIFY(log.contains("Server domain: p1.example.net"));
    }

    // blocked is the value of _blockStartedEvents, and stateAtFlow is the state last announced.
    // For OpenVPN the toggle itself moves the state to connecting or disconnecting; for the other
    // protocols it stays as it was.
    void dispatchByProtocolAndState_data()
    {
        QTest::addColumn<Protocols>("protocol");
        QTest::addColumn<DuvuzEroStates>("state");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("flow");
        QTest::addColumn<DuvuzEroStates>("stateAtFlow");

        using S = DuvuzEroStates;
        QTest::newRow("vless disconnected") << Protocols::vless << S::disconnected << false
                                            << "connectVmessVlessWireGuard" << S::disconnected;
        QTest::newRow("vmess disconnecting") << Protocols::vmess << S::disconnecting << false
                                             << "connectVmessVlessWireGuard" << S::disconnecting;
        QTest::newRow("wireguard connected") << Protocols::wireguard << S::connected << false << "disconnectSingbox"
                                             << S::connected;
        // During a connect the toggle works as a cancel for this protocol. OpenVPN ignores it in
        // the same state, as a later test shows.
        QTest::newRow("vless connecting stops the connect") << Protocols::vless << S::connecting << false
                                                            << "disconnectSingbox" << S::connecting;
        // With the block set, connected counts as left over from the last disconnect, so the
        // toggle connects where it would otherwise disconnect. The raw field still says connected.
        QTest::newRow("vless late connected after disconnect") << Protocols::vless << S::connected << true
                                                               << "connectVmessVlessWireGuard" << S::connected;
        QTest::newRow("openvpn connected") << Protocols::openvpn << S::connected << false << "disconnectOpenVpn"
                                           << S::disconnecting;
        QTest::newRow("openvpn disconnected") << Protocols::openvpn << S::disconnected << false << "connectOpenVpn"
                                              << S::connecting;
        QTest::newRow("openvpn late connected after disconnect") << Protocols::openvpn << S::connected << true
                                                                 << "connectOpenVpn" << S::connecting;
    }

    void dispatchByProtocolAndState()
    {
        QFETCH(Protocols, protocol);
        QFETCH(DuvuzEroStates, state);
        QFETCH(bool, blocked);
        QFETCH(QString, flow);
        QFETCH(DuvuzEroStates, stateAtFlow);

        RecordingVpnProvider vpn;
        vpn.servers = catalogue();
        vpn.protocol = protocol;
        vpn._vpnState = state;
        vpn._blockStartedEvents = blocked;
        DuvuzEroStates seen = DuvuzEroStates::disconnected;
        // Recording the state when the signal arrives proves that a change was announced and not
        // merely stored.
        connect(&vpn, &VpnProvider::changed, this, [&] { seen = vpn._vpnState; });
        // Gives rows without any announcement the starting state to compare with.
        seen = vpn._vpnState;
        auto task = vpn.toggleVpn(screen);
        // value(0) yields an empty string when nothing was recorded, so a missing flow fails the
        // comparison and does not index past the list.
        QCOMPARE(vpn.calls.value(0), flow);
        // A disconnect records two entries, the flow and then "disconnected"; a connect records
        // one.
        QCOMPARE(vpn.calls.size(), flow.startsWith("disconnect") ? 2 : 1);
        QCOMPARE(seen, stateAtFlow);
        if (flow == QLatin1String("connectOpenVpn")) {
            QVERIFY(vpn.isConnecting);
            QVERIFY(vpn.connectingSince.has_value());
        }
    }

    void openVpnToggleWhileConnectingIsIgnored_data()
    {
        QTest::addColumn<DuvuzEroStates>("state");
        QTest::newRow("connecting") << DuvuzEroStates::connecting;
        QTest::newRow("disconnecting") << DuvuzEroStates::disconnecting;
    }

    // isConnecting is left unset, so the refusal has to come from the state itself. The log line,
    // which names that state, tells it apart from the connecting guard.
    void openVpnToggleWhileConnectingIsIgnored()
    {
        QFETCH(DuvuzEroStates, state);
        RecordingVpnProvider vpn;
        vpn.servers = catalogue();
        vpn.protocol = Protocols::openvpn;
        vpn._vpnState = state;
        LogCapture log;
        auto task = vpn.toggleVpn(screen);
        QVERIFY(vpn.calls.isEmpty());
        QVERIFY(log.contains(QStringLiteral("toggleVpn ignored for OpenVPN: state is %1").arg(name(state))));
    }

    // This flag blocks the toggle by itself, whatever the state says. It is the first toggle on a
    // new controller, so the debounce plays no part.
    void disconnectingFlagBlocksToggle()
    {
        RecordingVpnProvider vpn;
        vpn.servers = catalogue();
        vpn.isDisconnecting = true;
        LogCapture log;
        auto task = vpn.toggleVpn(screen);
        QVERIFY(log.contains("toggleVpn blocked: already disconnecting"));
        QVERIFY(vpn.calls.isEmpty());
    }

    // vpnState() is a filtered view of _vpnState: while the block is set, connected reads as
    // disconnected and the field keeps its value. The filter has no time limit; clearing the flag
    // is what ends it.
    void lateConnectedIsHiddenUntilNextConnect()
    {
        RecordingVpnProvider vpn;
        vpn._blockStartedEvents = true;
        vpn._vpnState = DuvuzEroStates::connected;
        LogCapture log;
        QCOMPARE(vpn.vpnState(), DuvuzEroStates::disconnected);
        QVERIFY(log.contains("vpnState getter: blocking connected state (recent disconnect)"));
        // An hour later the disconnect still counts as recent.
        clock->advance(1h);
        QCOMPARE(vpn.vpnState(), DuvuzEroStates::disconnected);
        vpn._blockStartedEvents = false; // the next connect clears it
        QCOMPARE(vpn.vpnState(), DuvuzEroStates::connected);
        vpn._blockStartedEvents = true;
        vpn._vpnState = DuvuzEroStates::connecting; // only `connected` is hidden
        QCOMPARE(vpn.vpnState(), DuvuzEroStates::connecting);
    }

    // The first endpoint whose role is exactly "primary", in lower case, wins; with none, the
    // first in the list is taken. A null expected string stands for no result at all.
    void primaryServer_data()
    {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QString>("expected");
        QTest::newRow("second is primary") << QStringList{"backup", "primary"} << "host1";
        QTest::newRow("capital P is not primary") << QStringList{"backup", "Primary"} << "host0";
        QTest::newRow("none primary takes first") << QStringList{"a", "b", "c"} << "host0";
        QTest::newRow("first primary wins") << QStringList{"x", "primary", "primary"} << "host1";
        QTest::newRow("empty list") << QStringList{} << QString();
    }

    void primaryServer()
    {
        QFETCH(QStringList, roles);
        QFETCH(QString, expected);
        std::vector<VpsServer> list;
        for (int i = 0; i < roles.size(); ++i)
            list.push_back(endpoint(i, QStringLiteral("host%1").arg(i), roles[i]));
        LogCapture log;
        const auto domain = VpnProvider::getPrimaryServer(list);
        // A null string means that nothing is expected, so for the empty list the optional itself
        // must be empty and not hold an empty domain.
        QCOMPARE(domain.has_value(), !expected.isNull());
        if (domain)
            QCOMPARE(*domain, expected);
        // A list with entries must leave at least one log line. The exact number is left open, but
        // every captured line has to start with the same prefix.
        QVERIFY(log.lines().size() >= (roles.isEmpty() ? 0 : 1));
        for (const QString &line : log.lines())
            QVERIFY(line.startsWith("Server: "));
    }

    // An index outside its list reads as 0, on either side. With three locations, 3 is already
    // past the end, and with one city per location so is city 1. A bad city does not disturb a
    // valid location.
    void selectionReadingsNeverReachPastTheLists_data()
    {
        QTest::addColumn<int>("server");
        QTest::addColumn<int>("sub");
        QTest::addColumn<int>("expectedServer");
        QTest::addColumn<int>("expectedSub");
        QTest::newRow("valid") << 2 << 0 << 2 << 0;
        QTest::newRow("server past end") << 3 << 0 << 0 << 0;
        QTest::newRow("city past end") << 1 << 1 << 1 << 0;
        QTest::newRow("negative city") << 1 << -1 << 1 << 0;
        QTest::newRow("negative server") << -1 << 0 << 0 << 0;
    }

    void selectionReadingsNeverReachPastTheLists()
    {
        QFETCH(int, server);
        QFETCH(int, sub);
        QFETCH(int, expectedServer);
        QFETCH(int, expectedSub);
        RecordingVpnProvider vpn;
        vpn.servers = catalogue();
        vpn._selectedServer = server;
        vpn._selectedSubServer = sub;
        QCOMPARE(vpn.selectedServer(), expectedServer);
        QCOMPARE(vpn.selectedSubServer(), expectedSub);
        // This is the difference from toggleVpn, which writes the repaired index back into the
        // field.
        QCOMPARE(vpn._selectedServer, server); // readings never change the fields
        vpn.servers.clear();
        // With no servers the reading is still 0, so a 0 does not prove that an entry exists, and
        // a caller has to check the list before indexing with it.
        QCOMPARE(vpn.selectedServer(), 0);
        QCOMPARE(vpn.selectedSubServer(), 0);
    }
};

// A QCoreApplication is enough, since the message bar is checked through its stored title, text
// and colour and not on a display.
QTEST_GUILESS_MAIN(TestVpnToggle)
#include "test_vpn_toggle.moc"
