// The sing-box disconnect seeing the stop sing-box reports, and a disconnect
// that a quicker connect has overtaken, on the manual clock: once with the
// stand-in as sing-box under the real facade and process manager, once with
// a facade whose stream says nothing, so the old disconnect waits its full
// five seconds after the new connect.
#include "connection/connect_time.h"
#include "core/debug_log.h"
#include "support/flow_run.h"
#include "support/queued_events.h"
#include "support/quiet_world.h"
#include "support/singbox_stand_in.h"
#include "test_singbox_support.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

class TestSingboxDisconnectRace : public QObject {
    Q_OBJECT

private slots:
    void disconnectEndsWhenSingboxReportsItsStop()
    {
        QuietWorld quiet;
        SingboxStandIn standIn;
        LogCapture log;
        SingBoxWindowsService service;
        NetworkSingbox facade{service};
        SingboxFlowProvider vpn{facade};
        vpn.initSingbox();

        FlowRun<> start(facade.connect(acceptedConfig()));
        quiet.clock.advance(0ms); // the start reads the process table on the clock, then launches
        QVERIFY(SingboxStandIn::waitUntil([&] { return standIn.running().size() == 1; }));
        // The start's half-second settle begins once the flow has seen the
        // program start, which may come after the process is listed: the
        // clock moves on until the start has settled.
        QVERIFY(SingboxStandIn::waitUntil([&] {
            quiet.clock.advance(100ms);
            return start.settled();
        }));
        QVERIFY(start.finished());
        QCOMPARE(vpn._vpnState, DuvuzEroStates::connected);

        // The clock stands still from here: only sing-box's exit is awaited.
        const SteadyTime before = quiet.clock.steadyNow();
        FlowRun<> disconnect(vpn.disconnectSingbox());
        QVERIFY(SingboxStandIn::waitUntil([&] {
            runQueuedEvents();
            return disconnect.settled();
        }));
        QVERIFY(disconnect.finished());
        QCOMPARE(quiet.clock.steadyNow(), before);
        QVERIFY(standIn.running().empty());
        QVERIFY(!log.contains("Disconnect timeout: did not observe terminal state from status stream"));
        QVERIFY(log.contains("Singbox disconnected successfully"));
        QCOMPARE(vpn.vpnState(), DuvuzEroStates::disconnected);
        QVERIFY(!vpn.isDisconnecting);
    }

    void staleDisconnectLeavesAQuickReconnectAlone()
    {
        PanelFixture world;
        world.signInAsGuest();
        RecordingSingbox facade; // its stream reports nothing: the disconnect waits its 5 s
        SingboxFlowProvider vpn{facade};
        QVERIFY(fetchCatalogue(world, vpn));
        vpn.initSingbox();
        LogCapture log;
        QObject screen;
        facade.status = QStringLiteral("started");
        vpn._vpnState = DuvuzEroStates::connected;

        FlowRun<> oldDisconnect(vpn.disconnectSingbox());
        QCOMPARE(vpn._vpnState, DuvuzEroStates::disconnecting);
        // sing-box reports its stop through the status callback.
        facade.callback(QStringLiteral("disconnected"), false);
        QCOMPARE(vpn.vpnState(), DuvuzEroStates::disconnected);
        QVERIFY(!vpn.isDisconnecting);

        world.clock.advance(1500ms);
        vpn.lastToggleAt.reset();
        QVERIFY(finish(world, vpn.toggleVpn(ViewRef(&screen))));
        QCOMPARE(vpn.vpnState(), DuvuzEroStates::connected);
        QCOMPARE(facade.calls.count(QStringLiteral("connect")), 1);
        QVERIFY(Preferences::instance().contains(keys::connectTime));

        // The old disconnect's five seconds run out after the new connect.
        QVERIFY(!oldDisconnect.settled());
        world.clock.advance(5s);
        QVERIFY(SingboxStandIn::waitUntil([&] {
            runQueuedEvents();
            return oldDisconnect.settled();
        }));
        QVERIFY(oldDisconnect.finished());
        QCOMPARE(vpn.vpnState(), DuvuzEroStates::connected);
        QCOMPARE(vpn._vpnState, DuvuzEroStates::connected);
        QVERIFY(!vpn.isDisconnecting);
        QVERIFY(!vpn.isConnecting);
        QVERIFY(!log.contains("Singbox disconnected successfully"));
        QVERIFY(Preferences::instance().contains(keys::connectTime));
    }

    void disconnectDuringConfigFetchStartsNoSingbox()
    {
        PanelFixture world;
        world.signInAsGuest();
        RecordingSingbox facade;
        SingboxFlowProvider vpn{facade};
        QVERIFY(fetchCatalogue(world, vpn));
        LogCapture log;
        QObject screen;
        world.panel.faults().always("POST", QStringLiteral("vpn/get-vless"), devpanel::Fault::hold());

        FlowRun<> connect(vpn.connectVmessVlessWireGuard(ViewRef(&screen)));
        QVERIFY(SingboxStandIn::waitUntil([&] { return world.panel.held().count() == 1; }));
        FlowRun<> disconnect(vpn.disconnectSingbox());
        // Its wait for a terminal status runs out while the request is held
        // (the configuration may take 6 s).
        world.clock.advance(5s);
        QVERIFY(SingboxStandIn::waitUntil([&] {
            runQueuedEvents();
            return disconnect.settled();
        }));
        QCOMPARE(vpn._vpnState, DuvuzEroStates::disconnected);

        // The configuration arrives after the user disconnected: nothing starts.
        world.panel.held().release();
        QVERIFY(drive(world.clock, [&] { return connect.settled(); }, Millis(10000), Millis(20)));
        QVERIFY(connect.finished());
        QVERIFY(!facade.calls.contains(QStringLiteral("connect")));
        QCOMPARE(vpn._vpnState, DuvuzEroStates::disconnected);
        QVERIFY(!vpn.isConnecting);
        QVERIFY(!Preferences::instance().contains(keys::connectTime));
    }
};

QTEST_GUILESS_MAIN(TestSingboxDisconnectRace)
#include "test_singbox_disconnect_race.moc"
