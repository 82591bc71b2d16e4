// Flows whose owner goes away while they wait: the controller or the account
// object is destroyed with a catalogue fetch, a connect, a disconnect or an
// account refresh in flight. When the wait ends, the flow stops where it
// stands (OwnerGone) instead of running on in an object that is gone. The
// sanitized build runs this program too, where any such access is a report.
#include "accounts/guest_auth_login_provider.h"
#include "core/debug_log.h"
#include "support/flow_run.h"
#include "test_singbox_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <memory>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

// Turns the event loop and the manual clock until the flow has ended:
// panel answers, worker threads and clock sleeps all get their turn. Each
// step waits in real time for the flow before the clock moves on, so a loaded
// machine only makes it slower.
bool waitForEnd(PanelFixture &world, const FlowRun<> &run, Millis step = 50ms)
{
    QDeadlineTimer deadline(60000);
    while (!run.settled() && !deadline.hasExpired()) {
        if (QTest::qWaitFor([&] { return run.settled(); }, 20))
            break;
        world.clock.advance(step);
    }
    return run.settled();
}

// A controller over the recording facade, with the guest's catalogue loaded.
struct ControllerWorld {
    PanelFixture panel;
    RecordingSingbox facade;
    std::unique_ptr<SingboxFlowProvider> vpn = std::make_unique<SingboxFlowProvider>(facade);
    std::optional<FlowRun<>> run;

    ControllerWorld() { panel.signInAsGuest(); }
    void start(QCoro::Task<> flow) { run.emplace(std::move(flow)); }
};

} // namespace

class TestOwnerGone : public QObject {
    Q_OBJECT

private slots:
    // The owner goes while the flow waits; the wait then ends, normally or
    // with a failure (the panel gone with the request).
    void controllerFlows_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("panelStops");
        for (const char *flow : {"catalogue fetch", "sing-box connect", "sing-box disconnect"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, answered").arg(flow))) << QString(flow) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, panel gone").arg(flow))) << QString(flow) << true;
        }
    }

    void controllerFlows()
    {
        QFETCH(QString, flow);
        QFETCH(bool, panelStops);
        ControllerWorld world;
        if (flow == QLatin1String("catalogue fetch")) {
            ApiServices::resetFetchSpacing();
            world.start(world.vpn->getServersPlease(true));
        } else if (flow == QLatin1String("sing-box connect")) {
            QVERIFY(fetchCatalogue(world.panel, *world.vpn));
            world.start(world.vpn->connectVmessVlessWireGuard(ViewRef()));
        } else {
            world.facade.status = QStringLiteral("started");
            world.vpn->_vpnState = DuvuzEroStates::connected;
            world.start(world.vpn->disconnectSingbox());
        }
        QVERIFY(!world.run->settled());
        const QStringList callsBefore = world.facade.calls;

        world.vpn.reset();
        if (panelStops)
            world.panel.panel.stop();
        QVERIFY(waitForEnd(world.panel, *world.run));
        QVERIFY(world.run->ownerGone());
        // Nothing was asked of sing-box on behalf of the controller that went.
        QCOMPARE(world.facade.calls, callsBefore);
    }

    void accountRefresh_data()
    {
        QTest::addColumn<bool>("panelStops");
        QTest::newRow("answered") << false;
        QTest::newRow("panel gone") << true;
    }

    void accountRefresh()
    {
        QFETCH(bool, panelStops);
        PanelFixture world;
        world.signInAsGuest();
        LogCapture log;
        auto provider = std::make_unique<GuestAuthLoginProvider>();
        FlowRun run(provider->getGuestUser());
        QVERIFY(!run.settled());

        provider.reset();
        if (panelStops)
            world.panel.stop();
        QVERIFY(waitForEnd(world, run));
        QVERIFY(run.ownerGone());
        QVERIFY(!log.mentions(QStringLiteral("Get guest user")));
    }
};

QTEST_GUILESS_MAIN(TestOwnerGone)
#include "test_owner_gone.moc"
