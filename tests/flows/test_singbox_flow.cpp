// The sing-box connect and disconnect flows on the manual clock, against the
// development panel, with a facade that records what the flows ask of it.
#include "connection/connect_time.h"
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "support/singbox_stand_in.h"
#include "test_singbox_support.h"

#include <QRegularExpression>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using devpanel::Fault;

namespace {

// A flow world: guest on the panel, the catalogue of `protocol` fetched.
struct FlowWorld {
    // Members are built top to bottom and destroyed in reverse, so this order matters: `vpn` keeps
    // a pointer to `facade`, which has to exist first and go last.
    PanelFixture panel;
    RecordingSingbox facade;
    SingboxFlowProvider vpn{facade};
    QObject screen;
    LogCapture log;

    explicit FlowWorld(Protocols protocol = Protocols::vless)
    {
        panel.signInAsGuest();
        // Set before the fetch, because the catalogue asked for is the one of the controller's
        // current protocol.
        vpn.protocol = protocol;
        QVERIFY(fetchCatalogue(panel, vpn));
        // The bar is shared by the whole test program, so one left by an earlier test is taken
        // down here. Tests that count bars still compare `serial()` before and after instead of
        // expecting a fixed number.
        customSnackbar().hide();
    }

    // True means that the flow ran to its end within the limit of `finish`, not that a tunnel is
    // up: a connect that fails on every server returns true as well. The outcome has to be read
    // from the state, the log, the bar and the facade.
    bool connect() { return finish(panel, vpn.connectVmessVlessWireGuard(ViewRef(&screen))); }
    bool disconnect() { return finish(panel, vpn.disconnectSingbox()); }
    // Index of the first captured line that starts with `prefix`, or -1 when there is none.
    // Comparing two indexes shows the order of events, and a prefix is enough where the end of the
    // line varies, as with error texts.
    int lineIndex(const QString &prefix) const
    {
        const QStringList &lines = log.lines();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(prefix))
                return i;
        return -1;
    }
    // Selects the first city that has (or lacks) residential-IP details.
    void selectCity(bool residential)
    {
        for (size_t s = 0; s < vpn.servers.size(); ++s) {
            // A location may come without a city list, hence the test of `cities` before its size
            // is read.
            const auto &cities = vpn.servers[s].subServers;
            for (size_t c = 0; cities && c < cities->size(); ++c) {
                // One comparison serves both directions: with `residential` false it matches the
                // first city whose details are absent.
                if ((*cities)[c].residentialIp.has_value() == residential) {
                    vpn._selectedServer = static_cast<int>(s);
                    vpn._selectedSubServer = static_cast<int>(c);
                    return;
                }
            }
        }
        QFAIL("no such city in the catalogue");
    }
    // Needs both selected indexes to lie inside the catalogue and the location to have a city
    // list; nothing is checked here.
    const SubServer &city() const { return (*vpn.servers[vpn._selectedServer].subServers)[vpn._selectedSubServer]; }
};

// One location, one city with the given endpoints and one fallback entry.
Server locationWithEndpoints(const std::vector<std::pair<QString, QString>> &endpoints)
{
    // Begun as an explicit array so that a call without endpoints yields an empty list and not a
    // JSON null.
    Json servers = Json::array();
    // Endpoints get the ids 1, 2, 3 and so on in the order given, which stands for the panel's
    // order. The fallback entry below has id 9, so keep to fewer than nine endpoints if ids are to
    // stay distinct.
    int id = 1;
    for (const auto &[address, role] : endpoints)
        servers.push_back(Json{{"id", id++}, {"ip_address", address.toStdString()}, {"domain", "node.example"},
                               {"role", role.toStdString()}});
    return Server::fromJson(Json{
        {"id", 1},
        {"name", "Testland"},
        {"sub_servers", Json::array({Json{{"id", 10},
                                          {"name", "Test City"},
                                          {"vps_group", Json{{"id", 5}, {"servers", servers}}},
                                          {"fallback_servers", Json::array({Json{{"id", 9}, {"ip_address", "192.0.2.99"}}})}}})}});
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in `_data` supplies the rows for the
// one it is named after. Every test, and every row, builds a fresh `FlowWorld`.
class TestSingboxFlow : public QObject {
    Q_OBJECT

private slots:
    void primaryFirstThenPanelOrderAndOneBarWhenAllFail()
    {
        FlowWorld world;
        // Addresses the panel knows no endpoint for: every provisioning call fails.
        world.vpn.servers = {locationWithEndpoints({{"192.0.2.1", "secondary"}, {"192.0.2.2", "PRIMARY"}, {"192.0.2.3", "backup"}})};
        // The fetched catalogue has just been replaced by a single location with a single city, so
        // both indexes must be 0 to stay inside it.
        world.vpn._selectedServer = 0;
        world.vpn._selectedSubServer = 0;
        const int barsBefore = customSnackbar().serial();
        QVERIFY(world.connect());

        // The fallback is counted in the brackets but not among the servers to try: 3 + 1 entries,
        // yet the attempts run from 1/3 to 3/3.
        QVERIFY(world.log.contains("Found 3 server(s) to try (3 vpsGroup + 1 fallback)"));
        const int first = world.lineIndex("Attempting connection with server 1/3: 192.0.2.2 (PRIMARY)");
        const int second = world.lineIndex("Attempting connection with server 2/3: 192.0.2.1 (secondary)");
        const int third = world.lineIndex("Attempting connection with server 3/3: 192.0.2.3 (backup)");
        // `lineIndex` gives -1 for a missing line, so a `first` of at least 0 and rising indexes
        // prove that all three lines are there as well as in order.
        QVERIFY(first >= 0 && first < second && second < third);
        QVERIFY(world.lineIndex("Error with server 192.0.2.2: ") > first);
        QVERIFY(world.log.contains("All servers failed to establish working connection"));
        QVERIFY(world.log.contains("Error connecting Singbox: Failed to establish working connection with all available servers"));
        // Three servers fail, but the user sees one bar for the whole connect, not one per
        // attempt.
        QCOMPARE(customSnackbar().serial(), barsBefore + 1);
        QCOMPARE(customSnackbar().title(), QStringLiteral("Connection Failed"));
        QCOMPARE(customSnackbar().text(), QStringLiteral("An unexpected error occurred while connecting."));
        QCOMPARE(customSnackbar().color(), barColors::accentRed);
        QCOMPARE(world.vpn._vpnState, DuvuzEroStates::disconnected);
        QVERIFY(!world.vpn.isConnecting);
        // Each attempt broke off while fetching its configuration, so the back-end was never asked
        // to start.
        QVERIFY(!world.facade.calls.contains("connect"));
    }

    // The location still carries its fallback entry, yet the flow reports that there are no
    // servers: a fallback alone does not give it anything to try.
    void noEndpointsFailsAtOnce()
    {
        FlowWorld world;
        world.vpn.servers = {locationWithEndpoints({})};
        QVERIFY(world.connect());
        QVERIFY(world.log.contains("Error connecting Singbox: No servers available"));
        QCOMPARE(customSnackbar().title(), QStringLiteral("Connection Failed"));
        QCOMPARE(world.vpn._vpnState, DuvuzEroStates::disconnected);
    }

    void slowProvisioningMovesOnAfterSixSeconds_data()
    {
        QTest::addColumn<bool>("singboxRunning");
        QTest::addColumn<int>("firstAttemptAt");
        QTest::addColumn<int>("cleanUp");
        // Clock times in ms. Stopped: attempt 1 at 0, its error at 6000, attempt 2 at 6500. Left
        // running: a disconnect first takes 500, so attempt 1 is at 500, its error at 6500, and a
        // clean-up of 1000 puts attempt 2 at 7500.
        QTest::newRow("sing-box stopped") << false << 0 << 500;
        QTest::newRow("sing-box left running") << true << 500 << 1000;
    }

    void slowProvisioningMovesOnAfterSixSeconds()
    {
        QFETCH(bool, singboxRunning);
        QFETCH(int, firstAttemptAt);
        QFETCH(int, cleanUp);
        FlowWorld world;
        if (singboxRunning) {
            world.facade.status = QStringLiteral("started");
            // The status stays "started" even after a disconnect, so the clean-up after the failed
            // attempt finds sing-box running again and has to disconnect a second time.
            world.facade.stopsOnDisconnect = false;
        }
        // The selected city must have an endpoint whose role is exactly "primary", since the
        // search result is used unchecked. The lambda returns a copy, because the list it searches
        // is local to it.
        const VpsServer firstEndpoint = [&] {
            std::vector<VpsServer> endpoints = *world.city().vpsGroup->servers;
            return *std::find_if(endpoints.begin(), endpoints.end(), [](const VpsServer &e) { return e.role == "primary"; });
        }();
        // The first provisioning request is answered only after 300 ms of real
        // time: on the manual clock, far beyond any limit.
        world.panel.panel.faults().script("POST", QStringLiteral("vpn/get-vless"), {Fault::delayed(300)});

        bool done = false;
        // Tracked by hand instead of through `finish`, which would move the clock by itself; here
        // each millisecond counts. The task starts at the call and runs up to its first wait.
        auto flow = testing::detail::track(world.vpn.connectVmessVlessWireGuard(ViewRef(&world.screen)), &done);
        // Moves the clock on once every provisioning request the flow sent
        // (one per attempt) has reached the panel.
        const auto at = [&](int ms) {
            // Network traffic takes real time while the limits run on the manual clock. Without
            // this wait the clock could pass the limit before the first request reached the panel,
            // and the scripted delay might then meet the second one.
            const bool arrived = QTest::qWaitFor([&] {
                return world.panel.panel.requestsTo("POST", QStringLiteral("vpn/get-vless")).size()
                    == world.log.lines().filter(QStringLiteral("Attempting to fetch config from ")).size();
            }, 10000);
            world.panel.clock.advance(Millis(ms));
            return arrived;
        };
        const QString attempt1 = QStringLiteral("Attempting connection with server 1/2: %1 (primary)").arg(firstEndpoint.ipAddress);
        const QString error1 = QStringLiteral("Error with server %1: ").arg(firstEndpoint.ipAddress);
        const QString attempt2 = QStringLiteral("Attempting connection with server 2/2: ");
        QVERIFY(at(firstAttemptAt));
        QVERIFY(world.log.contains(attempt1));
        // Stops 1 ms short of the six seconds, where the error must still be missing; the next
        // single millisecond must bring it. The clean-up below is bracketed in the same way, for
        // example 499 + 1.
        QVERIFY(at(5999));
        QCOMPARE(world.lineIndex(error1), -1);
        QVERIFY(at(1));
        QVERIFY(world.lineIndex(error1) >= 0);
        QVERIFY(world.log.mentions("no configuration within 6 seconds"));
        // With sing-box left running, one disconnect came before the first attempt and one belongs
        // to the clean-up, which has begun by now.
        QCOMPARE(world.facade.calls.count("disconnect"), singboxRunning ? 2 : 0);
        QVERIFY(at(cleanUp - 1));
        QCOMPARE(world.lineIndex(attempt2), -1);
        QVERIFY(at(1));
        QVERIFY(world.lineIndex(attempt2) >= 0);

        // The second endpoint answers: connected. The clock stands still
        // meanwhile, so the answer is inside its limit however slow the machine.
        QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
        QCOMPARE(world.vpn._vpnState, DuvuzEroStates::connected);
        // The late answer to the first request arrives and is dropped.
        QVERIFY(QTest::qWaitFor([] { return !networkBusy(); }, 10000));
        runQueuedEvents();
        // The facade stores one configuration per connect call, so a single entry shows that the
        // late answer did not start a second tunnel.
        QCOMPARE(world.facade.configs.size(), 1);
    }

    void obtainedConfigurationEndsTheFlow_data()
    {
        QTest::addColumn<Protocols>("protocol");
        QTest::addColumn<DuvuzEroStates>("state");
        QTest::addColumn<QString>("outboundType");
        QTest::newRow("VLESS connected at once") << Protocols::vless << DuvuzEroStates::connected << "vless";
        QTest::newRow("VMess connected at once") << Protocols::vmess << DuvuzEroStates::connected << "vmess";
        // For WireGuard the flow ends with the state still at connecting; the status callback
        // moves it on from there.
        QTest::newRow("WireGuard stays connecting") << Protocols::wireguard << DuvuzEroStates::connecting << "wireguard";
    }

    void obtainedConfigurationEndsTheFlow()
    {
        QFETCH(Protocols, protocol);
        QFETCH(DuvuzEroStates, state);
        QFETCH(QString, outboundType);
        FlowWorld world(protocol);
        world.selectCity(false);
        // True for the VLESS and VMess rows, false for WireGuard. It decides whether the flag is
        // cleared, the time and protocol are stored and success is logged.
        const bool declared = state == DuvuzEroStates::connected;
        QVERIFY(world.connect());

        QCOMPARE(world.vpn._vpnState, state);
        QCOMPARE(world.vpn.vpnState(), state);
        QCOMPARE(world.vpn.isConnecting, !declared);
        // The whole list is compared, so an extra disconnect or a second connect would fail here
        // too.
        QCOMPARE(world.facade.calls, QStringList({"connect"}));
        QCOMPARE(world.facade.configs.size(), 1);
        const Json config = parseOutsideJson(world.facade.configs.first());
        QVERIFY(config.is_object());
        QCOMPARE(jsonText(config["outbounds"][0]["type"]), outboundType);
        QVERIFY(world.log.contains("Config retrieved, starting VPN connection..."));
        // The configuration can hold credentials and must not reach the log; its first 40
        // characters are enough to spot a copy.
        QVERIFY(!world.log.mentions(world.facade.configs.first().left(40)));

        const std::optional<QString> time = Preferences::instance().getString(keys::connectTime);
        const std::optional<QString> stored = Preferences::instance().getString(keys::connectedProtocol);
        if (declared) {
            // Stored at the moment the flow declared the tunnel up.
            QCOMPARE(time, std::optional<QString>(storedTimeText(world.panel.clock.now())));
            QCOMPARE(stored, std::optional<QString>(name(protocol)));
            QVERIFY(world.log.contains("Skipping internet connectivity check and delays as requested by user"));
            QVERIFY(world.log.contains(QStringLiteral("Saved connectTime: %1, connectedProtocol: %2").arg(*time, name(protocol))));
            QVERIFY(world.log.contains("VPN Connected successfully!"));
        } else {
            // The rows before this one store both keys, so the check also relies on preferences
            // that start empty for each row.
            QVERIFY(!time && !stored);
            QVERIFY(!world.log.mentions("Saved connectTime"));
            QVERIFY(!world.log.contains("VPN Connected successfully!"));
        }
        QVERIFY(!world.log.mentions("Error"));
    }

    void fullMask_data()
    {
        QTest::addColumn<Protocols>("protocol");
        QTest::addColumn<bool>("residentialCity");
        QTest::addColumn<bool>("credentialsGiven");
        QTest::addColumn<int>("credentialRequests");
        QTest::addColumn<QString>("barTitle");
        // An empty title marks the rows where the connect must go through. Credentials are
        // requested once for a residential city, whether refused or given, and not at all for the
        // other rows.
        QTest::newRow("VLESS, credentials refused") << Protocols::vless << true << false << 1 << "Full Mask Unavailable";
        QTest::newRow("VMess, credentials refused") << Protocols::vmess << true << false << 1 << "Full Mask Unavailable";
        QTest::newRow("VLESS, credentials given") << Protocols::vless << true << true << 1 << "";
        QTest::newRow("city without residential IP") << Protocols::vless << false << false << 0 << "";
        QTest::newRow("WireGuard goes without") << Protocols::wireguard << false << false << 0 << "";
    }

    void fullMask()
    {
        QFETCH(Protocols, protocol);
        QFETCH(bool, residentialCity);
        QFETCH(bool, credentialsGiven);
        QFETCH(int, credentialRequests);
        QFETCH(QString, barTitle);
        FlowWorld world(protocol);
        // WireGuard keeps the selection left by the fetch; `residentialCity` in its row is not
        // used.
        if (protocol != Protocols::wireguard)
            world.selectCity(residentialCity);
        world.vpn.isFullMaskSelected = true;
        const QString credentials = QStringLiteral("residential-ip/*/credentials");
        // Also set in the rows that expect no request: if the flow did ask, it would be refused
        // and the connect would not go through.
        if (!credentialsGiven)
            world.panel.panel.faults().always("GET", credentials, Fault::answer(404));
        const int barsBefore = customSnackbar().serial();
        QVERIFY(world.connect());

        QCOMPARE(world.panel.panel.requestsTo("GET", credentials).size(), credentialRequests);
        if (barTitle.isEmpty()) {
            QCOMPARE(world.facade.calls, QStringList({"connect"}));
            QCOMPARE(customSnackbar().serial(), barsBefore);
            // Credentials, when given, go into the configuration as its proxy.
            QCOMPARE(world.facade.configs.first().contains(QStringLiteral("\"password\"")), credentialsGiven);
            return;
        }
        QVERIFY(world.log.contains("Error connecting Singbox: residential IP credentials unavailable"));
        // The credentials are settled before any server is tried, so a refusal ends the flow
        // without a single attempt instead of connecting without the mask.
        QVERIFY(!world.log.mentions("Attempting connection with server"));
        QVERIFY(world.facade.calls.isEmpty());
        QCOMPARE(customSnackbar().serial(), barsBefore + 1);
        QCOMPARE(customSnackbar().icon(), barIcons::error);
        QCOMPARE(customSnackbar().title(), barTitle);
        QCOMPARE(customSnackbar().text(), QStringLiteral("Could not load residential IP details. Please try again."));
        QCOMPARE(customSnackbar().color(), barColors::accentRed);
        QCOMPARE(world.vpn._vpnState, DuvuzEroStates::disconnected);
        QVERIFY(!world.vpn.isConnecting);
    }

    void secondConnectWhileConnectingIsDropped()
    {
        FlowWorld world;
        // Only the state is set, as if a first connect were under way; the second call must return
        // without touching the facade.
        world.vpn._vpnState = DuvuzEroStates::connecting;
        QVERIFY(world.connect());
        QVERIFY(world.log.contains("Already connecting, ignoring duplicate request"));
        QVERIFY(world.facade.calls.isEmpty());
    }
};

// Runs on a core application without a GUI. The `.moc` include is needed because the `Q_OBJECT`
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestSingboxFlow)
#include "test_singbox_flow.moc"
