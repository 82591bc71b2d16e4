// Flows whose owner goes away while they wait: the controller or the account
// object is destroyed with a catalogue fetch, a connect, a disconnect or an
// account refresh in flight. When the wait ends, the flow stops where it
// stands (OwnerGone) instead of running on in an object that is gone. The
// sanitized build runs this program too, where any such access is a report.
#include "accounts/guest_auth_login_provider.h"
#include "core/debug_log.h"
#include "core/lifetime.h"
#include "test_singbox_support.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

enum class Ended { notYet, normally, ownerGone, failed };

// Awaits a flow from outside its owner and records how it ended.
QCoro::Task<> observe(QCoro::Task<> flow, std::shared_ptr<Ended> ended)
{
    try {
        co_await std::move(flow);
        *ended = Ended::normally;
    } catch (const OwnerGone &) {
        *ended = Ended::ownerGone;
    } catch (...) {
        *ended = Ended::failed;
    }
}

// Turns the event loop and the manual clock until the flow has ended:
// panel answers, worker threads and clock sleeps all get their turn.
bool waitForEnd(PanelFixture &world, const Ended &ended, Millis step = 50ms, int maxSteps = 2000)
{
    for (int i = 0; i < maxSteps && ended == Ended::notYet; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (ended == Ended::notYet)
            world.clock.advance(step);
    }
    return ended != Ended::notYet;
}

// A controller over the recording facade, with the guest's catalogue loaded.
struct ControllerWorld {
    PanelFixture panel;
    RecordingSingbox facade;
    std::unique_ptr<SingboxFlowProvider> vpn = std::make_unique<SingboxFlowProvider>(facade);
    std::shared_ptr<Ended> ended = std::make_shared<Ended>(Ended::notYet);
    std::optional<QCoro::Task<>> running;

    ControllerWorld() { panel.signInAsGuest(); }
    void start(QCoro::Task<> flow) { running.emplace(observe(std::move(flow), ended)); }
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
        QCOMPARE(*world.ended, Ended::notYet);
        const QStringList callsBefore = world.facade.calls;

        world.vpn.reset();
        if (panelStops)
            world.panel.panel.stop();
        QVERIFY(waitForEnd(world.panel, *world.ended));
        QCOMPARE(*world.ended, Ended::ownerGone);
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
        auto ended = std::make_shared<Ended>(Ended::notYet);
        auto running = observe(provider->getGuestUser(), ended);
        QCOMPARE(*ended, Ended::notYet);

        provider.reset();
        if (panelStops)
            world.panel.stop();
        QVERIFY(waitForEnd(world, *ended));
        QCOMPARE(*ended, Ended::ownerGone);
        QVERIFY(!log.mentions(QStringLiteral("Get guest user")));
    }
};

QTEST_GUILESS_MAIN(TestOwnerGone)
#include "test_owner_gone.moc"
