// What the OpenVPN back-end reports: the helper's status and check answers,
// the status listener, and the look at a tunnel left by an earlier run.
#include "core/debug_log.h"
#include "openvpn_flow_support.h"

using namespace duvuzero;
using namespace duvuzero::testing;

// Checks three steps of status handling: turning the helper's JSON into a status, showing a status
// signal as the provider's state, and judging at start-up whether a tunnel is already live. The
// parsing tests call fromJson directly, while the others put a status into the recording engine of
// a FlowProvider, by signal or as its steady answer, and read the result from the provider. Both
// enums are registered as metatypes, at global scope, because QFETCH and addColumn carry them as
// test data.
Q_DECLARE_METATYPE(duvuzero::WindowsVPNState)
Q_DECLARE_METATYPE(duvuzero::DuvuzEroStates)

class TestOpenVpnStatus : public QObject {
    Q_OBJECT

private slots:
    void parsesTheHelpersStatus_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<WindowsVPNState>("state");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("adapter");

        QTest::newRow("connected") << QByteArray(R"({"connected":true,"process_running":true,"pid":42,)"
                                                 R"("adapter_name":"qimovpn0","ip_address":"10.8.0.2","adapter_status":"Up"})")
                                   << true << WindowsVPNState::connected << true << "Up";
        // Missing members are no error: the status falls back to disconnected, not running and an
        // adapter status of Unknown.
        QTest::newRow("members absent") << QByteArray("{}") << true << WindowsVPNState::disconnected << false << "Unknown";
        // A wrongly typed process_running is read as false, whereas a wrongly typed connected, in
        // the next row, rejects the whole status.
        QTest::newRow("running as text does not count")
            << QByteArray(R"({"connected":false,"process_running":"true"})") << true << WindowsVPNState::disconnected
            << false << "Unknown";
        // In rows that must not parse, the last three columns only fill the row; the exception
        // comes before they are compared.
        QTest::newRow("connected as text") << QByteArray(R"({"connected":"true"})") << false
                                           << WindowsVPNState::disconnected << false << "";
        QTest::newRow("drivers as number") << QByteArray(R"({"connected":true,"drivers_installed":1})") << false
                                           << WindowsVPNState::disconnected << false << "";
        QTest::newRow("adapter status as number") << QByteArray(R"({"adapter_status":3})") << false
                                                  << WindowsVPNState::disconnected << false << "";
        // Valid JSON, but not an object, so it has to be refused as well.
        QTest::newRow("an array") << QByteArray("[true]") << false << WindowsVPNState::disconnected << false << "";
    }

    void parsesTheHelpersStatus()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, parses);
        QFETCH(WindowsVPNState, state);
        QFETCH(bool, running);
        QFETCH(QString, adapter);
        try {
            const WindowsVPNStatus status = WindowsVPNStatus::fromJson(parseOutsideJson(output));
            // Reached only when nothing was thrown, so a row that should have been refused fails
            // here.
            QVERIFY(parses);
            QCOMPARE(status.state, state);
            QCOMPARE(status.isProcessRunning(), running);
            QCOMPARE(status.adapterStatus, adapter);
        } catch (const std::runtime_error &) {
            QVERIFY(!parses);
        }
    }

    void checkResultTakesTypesStrictly()
    {
        // An absent member counts as false, while one of the wrong type throws, even if it is not
        // the member being asked for.
        QVERIFY(WindowsCheckResult::fromJson(parseOutsideJson(QByteArray(R"({"drivers_installed":true})"))).driversInstalled);
        QVERIFY(!WindowsCheckResult::fromJson(parseOutsideJson(QByteArray("{}"))).driversInstalled);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 WindowsCheckResult::fromJson(parseOutsideJson(QByteArray(R"({"is_admin":"yes"})"))));
    }

    // While a flow runs, only its direction shows; otherwise the report decides.
    void listenerFollowsReportsUnlessAFlowRuns_data()
    {
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<bool>("disconnecting");
        QTest::addColumn<WindowsVPNState>("reportedState");
        QTest::addColumn<DuvuzEroStates>("shown");
        QTest::addColumn<bool>("flagsCleared");

        using W = WindowsVPNState;
        using S = DuvuzEroStates;
        // The provider starts out disconnected, so showing connecting means the listener itself
        // sets the state from the running flow and ignores the helper's connected.
        QTest::newRow("connect running, helper says connected") << true << false << W::connected << S::connecting << false;
        QTest::newRow("disconnect running, helper says connected")
            << false << true << W::connected << S::disconnecting << false;
        QTest::newRow("idle, connected") << false << false << W::connected << S::connected << true;
        QTest::newRow("idle, disconnected") << false << false << W::disconnected << S::disconnected << true;
        // A passing state reported while idle is shown, but must not raise the flow flags, which
        // stay false.
        QTest::newRow("idle, connecting") << false << false << W::connecting << S::connecting << false;
        QTest::newRow("idle, disconnecting") << false << false << W::disconnecting << S::disconnecting << false;
    }

    void listenerFollowsReportsUnlessAFlowRuns()
    {
        QFETCH(bool, connecting);
        QFETCH(bool, disconnecting);
        QFETCH(WindowsVPNState, reportedState);
        QFETCH(DuvuzEroStates, shown);
        QFETCH(bool, flagsCleared);
        FlowProvider vpn;
        vpn.attachOpenVpnStatusListener();
        vpn.isConnecting = connecting;
        vpn.isDisconnecting = disconnecting;
        int notified = 0;
        connect(&vpn, &VpnProvider::changed, this, [&] { ++notified; });
        // reported() takes only a bool for connected, so the state is overwritten afterwards to
        // reach connecting and disconnecting too.
        WindowsVPNStatus status = reported(reportedState == WindowsVPNState::connected);
        status.state = reportedState;
        emit vpn.engine->stream.status(status);
        QCOMPARE(vpn._vpnState, shown);
        // One report gives exactly one notification, even in the idle, disconnected row where the
        // state does not change.
        QCOMPARE(notified, 1);
        if (flagsCleared)
            QVERIFY(!vpn.isConnecting && !vpn.isDisconnecting);
        else
            QCOMPARE(vpn.isConnecting || vpn.isDisconnecting, connecting || disconnecting);
    }

    // Attached once, and only for OpenVPN.
    void listenerIsAttachedOnce()
    {
        FlowProvider vpn;
        vpn.protocol = Protocols::vless;
        // With another protocol this call attaches nothing, and it must not use up the single
        // attachment either: the OpenVPN call below still has to work.
        vpn.attachOpenVpnStatusListener();
        emit vpn.engine->stream.status(reported(true));
        QCOMPARE(vpn._vpnState, DuvuzEroStates::disconnected);

        vpn.protocol = Protocols::openvpn;
        vpn.attachOpenVpnStatusListener();
        vpn.attachOpenVpnStatusListener();
        int notified = 0;
        connect(&vpn, &VpnProvider::changed, this, [&] { ++notified; });
        emit vpn.engine->stream.status(reported(true));
        QCOMPARE(vpn._vpnState, DuvuzEroStates::connected);
        // Had the second attach connected again, one report would notify twice.
        QCOMPARE(notified, 1);
    }

    // A tunnel left by an earlier run counts as started when connected, when a
    // process with an id runs, or when the adapter is up in any letter case.
    void liveStatusAtStartUp_data()
    {
        QTest::addColumn<bool>("none");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("withPid");
        QTest::addColumn<QString>("adapter");
        QTest::addColumn<QString>("result");

        QTest::newRow("no status") << true << false << false << false << "" << "stopped";
        QTest::newRow("connected") << false << true << false << false << "Down" << "started";
        QTest::newRow("running with a pid") << false << false << true << true << "Down" << "started";
        // A running process counts only together with an id; this row differs from the one above
        // in the pid alone and gives stopped.
        QTest::newRow("running without a pid") << false << false << true << false << "Down" << "stopped";
        QTest::newRow("adapter UP") << false << false << false << false << "UP" << "started";
        QTest::newRow("nothing") << false << false << false << false << "Down" << "stopped";
    }

    void liveStatusAtStartUp()
    {
        QFETCH(bool, none);
        QFETCH(bool, connected);
        QFETCH(bool, running);
        QFETCH(bool, withPid);
        QFETCH(QString, adapter);
        QFETCH(QString, result);
        ManualClock clock;
        // The manual clock is in place before the provider exists, so the wait below runs on it
        // and not on real time.
        ScopedClock scoped(clock);
        LogCapture log;
        FlowProvider vpn;
        WindowsVPNStatus status = reported(connected, running);
        status.adapterStatus = adapter;
        if (withPid)
            status.pid = Json(4242);
        // An empty steady answer stands for a helper that gives no status at all, which is not the
        // same as one reporting disconnected.
        vpn.engine->steady = none ? std::nullopt : std::optional<WindowsVPNStatus>(status);

        std::optional<QString> answer;
        // The lambda is kept in a named variable because its coroutine reaches answer and vpn
        // through the lambda object, which must outlive the task.
        auto look = [&]() -> QCoro::Task<> { answer = co_await vpn._openVpnLiveStatus(); };
        auto task = look();
        // The answer is due at 1100 ms: still absent after 1099 ms, there after 1 ms more.
        clock.advance(1099ms);
        QVERIFY(!answer);
        clock.advance(1ms);
        QCOMPARE(answer, std::optional<QString>(result));
        QCOMPARE(vpn.engine->count("initialize"), 1);
        // The + binds tighter than the ?:, so the result is appended only to the second text; the
        // null message stands alone.
        QVERIFY(log.mentions(none ? QStringLiteral("checkAndRestoreTimer: Windows OpenVPN status is null")
                                  : QStringLiteral("checkAndRestoreTimer: Windows OpenVPN status = ") + result));
    }
};

QTEST_GUILESS_MAIN(TestOpenVpnStatus)
#include "test_openvpn_status.moc"
