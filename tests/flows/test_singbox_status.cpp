// The sing-box status callback: each reported text moves the controller's
// state; "error" ends a start for good (no toggle is left refused as
// "already connecting"); a missing privilege shows its bar.
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "test_singbox_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

// The tests call the callbacks that the recording facade stored, in place of a real back-end, so
// neither the panel nor the manual clock is needed.
class TestSingboxStatus : public QObject {
    Q_OBJECT

private slots:
    void initStartsTheBackEndAndRegistersTheCallback()
    {
        RecordingSingbox facade;
        {
            SingboxFlowProvider vpn(facade);
            vpn.initSingbox();
            QCOMPARE(facade.calls, QStringList({"init"}));
            QVERIFY(facade.callback);
            facade.callback(QStringLiteral("connected"), true);
            QCOMPARE(vpn._vpnState, DuvuzEroStates::connected);
        }
        // The facade outlives the controller: a late report is dropped.
        facade.callback(QStringLiteral("disconnected"), false);
        // The permission callback is held to the same rule. There is nothing to compare: the test
        // passes if both calls return without reaching into the destroyed controller.
        facade.permissionCallback();
    }

    void statusMovesTheState_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("connectingBefore");
        QTest::addColumn<bool>("disconnectingBefore");
        QTest::addColumn<DuvuzEroStates>("state");
        QTest::addColumn<bool>("connectingAfter");
        QTest::addColumn<bool>("disconnectingAfter");
        // "connected", "disconnected" and "error" clear the flags, while "connecting" and
        // "disconnecting" leave both as they were. The values before are chosen to show this:
        // "connecting" starts with false and true and must end with false and true.
        QTest::newRow("connected") << "connected" << true << true << DuvuzEroStates::connected << false << false;
        QTest::newRow("CONNECTED") << "CONNECTED" << true << false << DuvuzEroStates::connected << false << false;
        QTest::newRow("disconnected") << "disconnected" << true << true << DuvuzEroStates::disconnected << false << false;
        QTest::newRow("connecting") << "connecting" << false << true << DuvuzEroStates::connecting << false << true;
        QTest::newRow("disconnecting") << "disconnecting" << true << false << DuvuzEroStates::disconnecting << true << false;
        QTest::newRow("error ends a start") << "error" << true << false << DuvuzEroStates::disconnected << false << false;
    }

    void statusMovesTheState()
    {
        QFETCH(QString, status);
        QFETCH(bool, connectingBefore);
        QFETCH(bool, disconnectingBefore);
        QFETCH(DuvuzEroStates, state);
        QFETCH(bool, connectingAfter);
        QFETCH(bool, disconnectingAfter);
        RecordingSingbox facade;
        SingboxFlowProvider vpn(facade);
        vpn.initSingbox();
        vpn.isConnecting = connectingBefore;
        vpn.isDisconnecting = disconnectingBefore;
        // Created after the set-up, so it counts only what the report itself emits: one signal,
        // even where the state and both flags change.
        QSignalSpy changed(&vpn, &VpnProvider::changed);
        // The second argument is true only for the lower-case text. "CONNECTED" therefore arrives
        // with false and must still lead to connected: the text decides, in any case, not the
        // boolean.
        facade.callback(status, status == QLatin1String("connected"));
        QCOMPARE(vpn._vpnState, state);
        QCOMPARE(vpn.isConnecting, connectingAfter);
        QCOMPARE(vpn.isDisconnecting, disconnectingAfter);
        QCOMPARE(changed.count(), 1);
    }

    void failedWireGuardStartLeavesTogglesFree()
    {
        RecordingSingbox facade;
        SingboxFlowProvider vpn(facade);
        vpn.initSingbox();
        // Where a WireGuard connect leaves the controller: connecting, flag set.
        vpn._vpnState = DuvuzEroStates::connecting;
        vpn.isConnecting = true;
        // This report leaves the flag set; it is the "error" after it that has to clear it.
        facade.callback(QStringLiteral("connecting"), false);
        facade.callback(QStringLiteral("error"), false);
        // Captured from here on, so that only the lines of the toggle are examined.
        LogCapture log;
        QCoro::waitFor(vpn.toggleVpn(ViewRef()));
        QVERIFY(!log.contains("toggleVpn blocked: already connecting"));
        // This controller has no catalogue, so the toggle stops at the missing servers. Getting
        // that far proves that it passed the check for a running connect.
        QVERIFY(log.contains("toggleVpn blocked: No servers available"));
    }

    void missingPrivilegeShowsItsBarWhileTheScreenIsShown()
    {
        RecordingSingbox facade;
        SingboxFlowProvider vpn(facade);
        vpn.initSingbox();
        // Held by a pointer so that the test can destroy the screen halfway through.
        auto screen = std::make_unique<QObject>();
        vpn.singboxConnectView = ViewRef(screen.get());
        customSnackbar().hide();
        const int before = customSnackbar().serial();
        facade.permissionCallback();
        QCOMPARE(customSnackbar().serial(), before + 1);
        QCOMPARE(customSnackbar().icon(), QStringLiteral("security"));
        QCOMPARE(customSnackbar().title(), QStringLiteral("Permission Denied"));
        QCOMPARE(customSnackbar().text(), QStringLiteral("Please allow VPN permissions to connect."));
        QCOMPARE(customSnackbar().color(), barColors::accentRed);

        screen.reset(); // the screen that asked is gone: no bar
        facade.permissionCallback();
        // The count has not moved since the first bar, so the second call showed nothing.
        QCOMPARE(customSnackbar().serial(), before + 1);
        customSnackbar().hide();
    }
};

// No GUI application is needed, as a plain `QObject` stands in for the screen.
QTEST_GUILESS_MAIN(TestSingboxStatus)
#include "test_singbox_status.moc"
