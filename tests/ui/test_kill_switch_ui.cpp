// The kill switch on the real QML offscreen: the Settings switch and the
// "Allow local network" switch beneath it (shown only while the first is
// on), what is stored and sent, a refusal that turns a switch back, the
// honest answer without a tunnel service, and the blocking of a dropped
// tunnel on the Home status line and in the message bar. The tunnel
// service's side is a scripted link here; tests/service drive the real one.
#include "account_ui_harness.h"
#include "core/preferences.h"
#include "desktop/connection_reading.h"
#include "service/tunnel_bus_names.h"
#include "tunnel/kill_switch_link.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using Who = AccountUiHarness::Who;

// Named apart: the test runner may compile this file with others in one unit.
namespace killswitchuitest {

namespace {

const QString blockedMessage = QStringLiteral("Internet blocked: the VPN dropped. Reconnect or turn off the Kill Switch.");
constexpr Millis answerTime{300};

// The tunnel service as the controller sees it: each change is answered
// after `answerTime` on the test's clock, accepted or refused with
// `refusal`; the state is the test's to set and to announce.
class ScriptedKillSwitchLink : public KillSwitchLink {
public:
    QList<QPair<bool, bool>> sent;
    QString refusal;
    QString state = QStringLiteral("down");

    QCoro::Task<> setKillSwitch(bool enabled, bool allowLocalNetwork) override
    {
        sent.append({enabled, allowLocalNetwork});
        co_await Clock::instance().sleep(answerTime);
        if (!refusal.isEmpty())
            throw TunnelServiceError(refusal, QStringLiteral("refused by the test"));
    }
    QCoro::Task<QString> tunnelState() override { co_return state; }

    void announce(const QString &newState)
    {
        state = newState;
        emit tunnelStateChanged(newState);
    }
};

} // namespace

class TestKillSwitchUi : public QObject {
    Q_OBJECT

    AccountUiHarness ui;
    std::unique_ptr<ScriptedKillSwitchLink> link;

    VpnProvider &vpn() { return *ui.frame->vpnProvider; }
    Preferences &store() { return Preferences::instance(); }

    [[nodiscard]] bool open(int tab, const QString &screen, const std::function<void(PanelFixture &)> &prepare = {})
    {
        return ui.start(Who::Guest, false, prepare) && ui.openTab(tab, screen);
    }

    QQuickItem *switchOf(const QString &row) { return findVisible(ui.item(row), QStringLiteral("rowSwitch")); }
    bool switchShown(const QString &row, bool on)
    {
        QQuickItem *toggle = switchOf(row);
        return toggle && toggle->property("checked").toBool() == on;
    }

    // The link in place, and the controller's start-up step for it run.
    [[nodiscard]] bool connectLink()
    {
        vpn().useKillSwitchLink(link.get());
        bool done = false;
        QCoro::connect(vpn().syncKillSwitch(), &vpn(), [&] { done = true; });
        return ui.waitUntil([&] { return done; });
    }

    // Answers the change on its way.
    void answer() { ui.world->clock.advance(answerTime); }

private slots:
    void init() { link = std::make_unique<ScriptedKillSwitchLink>(); }
    void cleanup()
    {
        ui.stop();
        link.reset();
    }

    // Without a tunnel service the switch cannot go on: a bar says why,
    // nothing is stored, and a choice stored earlier is not shown as in force.
    void withoutAServiceTheSwitchStaysOff()
    {
        QVERIFY(open(3, QStringLiteral("settingsScreen"),
                     [](PanelFixture &world) { world.preferences->setBool(QStringLiteral("killSwitch"), true); }));
        vpn().useKillSwitchLink(nullptr);
        QVERIFY(ui.item(QStringLiteral("rowKillSwitch")));
        QCOMPARE(ui.item(QStringLiteral("rowKillSwitch"))->property("subtitle").toString(),
                 QStringLiteral("Block internet if the VPN drops"));
        QVERIFY(switchShown(QStringLiteral("rowKillSwitch"), false));
        QVERIFY(!ui.item(QStringLiteral("rowAllowLocalNetwork")));

        ui.tapItem(QStringLiteral("rowKillSwitch"));
        QVERIFY(ui.waitUntil([] { return customSnackbar().shown(); }));
        QCOMPARE(customSnackbar().title(), QStringLiteral("Kill Switch Unavailable"));
        QVERIFY(customSnackbar().text().contains(QStringLiteral("tunnel service")));
        QVERIFY(switchShown(QStringLiteral("rowKillSwitch"), false));
        QVERIFY(!ui.item(QStringLiteral("rowAllowLocalNetwork")));
        QCOMPARE(store().getBool(QStringLiteral("killSwitch")), std::optional<bool>(true));
        ui.shoot(QStringLiteral("kill-switch-unavailable-light.png"));
    }

    // On: stored, sent with the local network allowed, the second switch
    // shown beneath; the second switch sends and stores its own value;
    // off again hides it.
    void switchesFlipSendAndPersist()
    {
        QVERIFY(open(3, QStringLiteral("settingsScreen")));
        QVERIFY(connectLink());
        QCOMPARE(link->sent, (QList<QPair<bool, bool>>{{false, true}}));
        QVERIFY(switchShown(QStringLiteral("rowKillSwitch"), false));
        QVERIFY(!ui.item(QStringLiteral("rowAllowLocalNetwork")));

        ui.tapItem(QStringLiteral("rowKillSwitch"));
        QTRY_VERIFY(switchShown(QStringLiteral("rowKillSwitch"), true));
        answer();
        QCOMPARE(link->sent.last(), qMakePair(true, true));
        QCOMPARE(store().getBool(QStringLiteral("killSwitch")), std::optional<bool>(true));
        QCOMPARE(store().getBool(QStringLiteral("allowLocalNetwork")), std::optional<bool>(true));
        QTRY_VERIFY(ui.item(QStringLiteral("rowAllowLocalNetwork")));
        QVERIFY(switchShown(QStringLiteral("rowAllowLocalNetwork"), true));
        QCOMPARE(ui.item(QStringLiteral("rowAllowLocalNetwork"))->property("title").toString(),
                 QStringLiteral("Allow local network"));
        QVERIFY(!customSnackbar().shown());
        ui.shootBothThemes(QStringLiteral("kill-switch-on"));

        // Its own switch, tapped directly.
        tap(ui.window(), switchOf(QStringLiteral("rowAllowLocalNetwork")));
        answer();
        QCOMPARE(link->sent.last(), qMakePair(true, false));
        QCOMPARE(store().getBool(QStringLiteral("allowLocalNetwork")), std::optional<bool>(false));
        QTRY_VERIFY(switchShown(QStringLiteral("rowAllowLocalNetwork"), false));

        ui.tapItem(QStringLiteral("rowKillSwitch"));
        answer();
        QCOMPARE(link->sent.last(), qMakePair(false, false));
        QCOMPARE(store().getBool(QStringLiteral("killSwitch")), std::optional<bool>(false));
        QTRY_VERIFY(!ui.item(QStringLiteral("rowAllowLocalNetwork")));
        QVERIFY(switchShown(QStringLiteral("rowKillSwitch"), false));
        QCOMPARE(link->sent.size(), 4);
    }

    // Signing out clears the stored switch, and the service hears it: a
    // later connect must not block while the switch shows off.
    void signOutTurnsTheServiceSwitchOff()
    {
        QVERIFY(open(3, QStringLiteral("settingsScreen"),
                     [](PanelFixture &world) { world.preferences->setBool(QStringLiteral("killSwitch"), true); }));
        QVERIFY(connectLink());
        answer();
        QCOMPARE(link->sent.last(), qMakePair(true, true));

        vpn().startSignOut(nullptr);
        QVERIFY(ui.waitUntil([&] { return link->sent.size() == 2; }));
        answer();
        QCOMPARE(link->sent.last(), qMakePair(false, true));
        QVERIFY(!vpn().killSwitch);
        QCOMPARE(store().getBool(QStringLiteral("killSwitch")), std::nullopt);
    }

    void refusalTurnsTheSwitchBack_data()
    {
        QTest::addColumn<bool>("startOn");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("on, not allowed") << false << QStringLiteral("rowKillSwitch") << tunnelbus::permissionDenied
                                         << QStringLiteral("This computer did not allow the change. Please allow VPN permissions.");
        QTest::newRow("on, no firewall") << false << QStringLiteral("rowKillSwitch") << tunnelbus::firewallFailed
                                         << QStringLiteral("The firewall could not be set up, so the Kill Switch stays off.");
        QTest::newRow("off, rules stay") << true << QStringLiteral("rowKillSwitch") << tunnelbus::firewallFailed
                                         << QStringLiteral("The firewall rules could not be removed.");
        QTest::newRow("local network") << true << QStringLiteral("rowAllowLocalNetwork") << tunnelbus::firewallFailed
                                       << QStringLiteral("The firewall could not take the change.");
        QTest::newRow("service gone") << false << QStringLiteral("rowKillSwitch")
                                      << QStringLiteral("org.freedesktop.DBus.Error.NoReply")
                                      << QStringLiteral("The tunnel service did not answer. Please try again.");
    }

    // Refused, the switch shows the change while it is asked, then goes
    // back; a red bar says why; nothing new is stored.
    void refusalTurnsTheSwitchBack()
    {
        QFETCH(bool, startOn);
        QFETCH(QString, row);
        QFETCH(QString, error);
        QFETCH(QString, text);
        QVERIFY(open(3, QStringLiteral("settingsScreen"), [&](PanelFixture &world) {
            world.preferences->setBool(QStringLiteral("killSwitch"), startOn);
        }));
        QVERIFY(connectLink());
        QVERIFY(switchShown(QStringLiteral("rowKillSwitch"), startOn));
        const bool before = row == QLatin1String("rowKillSwitch") ? startOn : true;
        link->refusal = error;
        ui.tapItem(row);
        QTRY_VERIFY(switchShown(row, !before));
        QVERIFY(!customSnackbar().shown());
        answer();
        QTRY_VERIFY(switchShown(row, before));
        QVERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), QStringLiteral("Kill Switch Not Changed"));
        QCOMPARE(customSnackbar().text(), text);
        QCOMPARE(customSnackbar().color(), barColors::red);
        QCOMPARE(store().getBool(QStringLiteral("killSwitch")), std::optional<bool>(startOn));
        QCOMPARE(store().getBool(QStringLiteral("allowLocalNetwork")), std::nullopt);
        QCOMPARE(bool(ui.item(QStringLiteral("rowAllowLocalNetwork"))), startOn);
        if (QTest::currentDataTag() == QLatin1String("on, no firewall"))
            ui.shootBothThemes(QStringLiteral("kill-switch-refused"));
    }

    // A tunnel that drops while the switch is on: disconnected, the bar,
    // and the Home status line, until a new connection starts; again
    // blocked, until the switch is turned off.
    void droppedTunnelShowsTheBlocking()
    {
        QVERIFY(open(0, QStringLiteral("homeScreen"),
                     [](PanelFixture &world) { world.preferences->setBool(QStringLiteral("killSwitch"), true); }));
        QVERIFY(connectLink());
        QCOMPARE(link->sent, (QList<QPair<bool, bool>>{{true, true}}));
        QCOMPARE(ui.textOf(QStringLiteral("statusLine")), QString());

        link->announce(QStringLiteral("blocked"));
        QTRY_COMPARE(ui.textOf(QStringLiteral("statusLine")), QStringLiteral("Internet blocked"));
        QCOMPARE(vpn().vpnState(), DuvuzEroStates::disconnected);
        // The tray and duvuzero-ctl read the same state.
        QCOMPARE(trayStateOf(vpn()), TrayState::blocked);
        QVERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), blockedMessage);
        QCOMPARE(customSnackbar().text(), QString());
        ui.shootBothThemes(QStringLiteral("home-internet-blocked"));
        // The bar outlasts a passing one; the line stays after it.
        ui.world->clock.advance(4s);
        QVERIFY(customSnackbar().shown());
        ui.world->clock.advance(5s);
        QVERIFY(!customSnackbar().shown());
        QCOMPARE(ui.textOf(QStringLiteral("statusLine")), QStringLiteral("Internet blocked"));
        // Told again, it is not shown again.
        link->announce(QStringLiteral("blocked"));
        QVERIFY(!customSnackbar().shown());

        // A new connection replaces the rules.
        link->announce(QStringLiteral("connecting"));
        QTRY_VERIFY(ui.textOf(QStringLiteral("statusLine")) != QLatin1String("Internet blocked"));
        QVERIFY(trayStateOf(vpn()) != TrayState::blocked);
        QVERIFY(!vpn().blocked());

        // Dropped again, then the switch turned off in Settings.
        link->announce(QStringLiteral("blocked"));
        QTRY_COMPARE(ui.textOf(QStringLiteral("statusLine")), QStringLiteral("Internet blocked"));
        QVERIFY(ui.openTab(3, QStringLiteral("settingsScreen")));
        QVERIFY(customSnackbar().shown());
        ui.tapItem(QStringLiteral("rowKillSwitch"));
        answer();
        QCOMPARE(link->sent.last(), qMakePair(false, true));
        QTRY_VERIFY(!vpn().blocked());
        QVERIFY(!customSnackbar().shown());
        QVERIFY(ui.openTab(0, QStringLiteral("homeScreen")));
        QCOMPARE(ui.textOf(QStringLiteral("statusLine")), QString());
    }

    // During a connect the flow keeps the state and its own bars: the
    // blocking shows on Home once the connect has failed.
    void blockingDuringAConnectWaitsForItsEnd()
    {
        QVERIFY(open(0, QStringLiteral("homeScreen"),
                     [](PanelFixture &world) { world.preferences->setBool(QStringLiteral("killSwitch"), true); }));
        QVERIFY(connectLink());
        vpn().isConnecting = true;
        link->announce(QStringLiteral("blocked"));
        QVERIFY(vpn().blocked());
        QVERIFY(vpn().isConnecting);
        QVERIFY(!customSnackbar().shown());
        QTRY_COMPARE(ui.textOf(QStringLiteral("statusLine")), QStringLiteral("Connecting..."));

        vpn().onSingboxStatus(QStringLiteral("error"), false);
        QTRY_COMPARE(ui.textOf(QStringLiteral("statusLine")), QStringLiteral("Internet blocked"));
    }

    // A stored "on" the service refuses at start-up is not shown as in
    // force; an orange bar says so, and the choice stays stored for the
    // next start.
    void storedSwitchRefusedAtStartUpShowsOff()
    {
        QVERIFY(open(3, QStringLiteral("settingsScreen"),
                     [](PanelFixture &world) { world.preferences->setBool(QStringLiteral("killSwitch"), true); }));
        link->refusal = tunnelbus::firewallFailed;
        QVERIFY(connectLink());
        QCOMPARE(link->sent, (QList<QPair<bool, bool>>{{true, true}}));
        QTRY_VERIFY(switchShown(QStringLiteral("rowKillSwitch"), false));
        QVERIFY(!ui.item(QStringLiteral("rowAllowLocalNetwork")));
        QVERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), QStringLiteral("Kill Switch Off"));
        QCOMPARE(customSnackbar().color(), barColors::orange);
        QCOMPARE(store().getBool(QStringLiteral("killSwitch")), std::optional<bool>(true));
    }

    // A blocking the service already holds when the client starts is shown.
    void blockingFoundAtStartUp()
    {
        QVERIFY(open(0, QStringLiteral("homeScreen"), [](PanelFixture &world) {
            world.preferences->setBool(QStringLiteral("killSwitch"), true);
            world.preferences->setBool(QStringLiteral("allowLocalNetwork"), false);
        }));
        link->state = QStringLiteral("blocked");
        QVERIFY(connectLink());
        QCOMPARE(link->sent, (QList<QPair<bool, bool>>{{true, false}}));
        QTRY_COMPARE(ui.textOf(QStringLiteral("statusLine")), QStringLiteral("Internet blocked"));
        QCOMPARE(customSnackbar().title(), blockedMessage);
    }
};

} // namespace killswitchuitest

QTEST_MAIN(killswitchuitest::TestKillSwitchUi)
#include "test_kill_switch_ui.moc"
