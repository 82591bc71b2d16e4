// The catalogue cache and the selection restore against the development
// panel, and the residential proxy credentials.
#include "core/debug_log.h"
#include "panel/api_services.h"
#include "support/clock_drive.h"
#include "support/panel_fixture.h"
#include "support/recording_vpn_provider.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using devpanel::Fault;
using devpanel::Json;

namespace {

// The coroutine writes through `done` after it resumes, so the flag must outlive the wait in
// getServers.
QCoro::Task<> fetch(VpnProvider *vpn, bool force, bool *done)
{
    co_await vpn->getServersPlease(force);
    *done = true;
}

// Runs getServersPlease to its end, moving the manual clock past the 10 s
// spacing of catalogue requests when it waits for it.
void getServers(PanelFixture &world, VpnProvider &vpn, bool force = false)
{
    bool done = false;
    auto task = fetch(&vpn, force, &done);
    // The 20 s limit leaves room for one full 10 s spacing wait. QVERIFY2 returns from this helper
    // only: a timeout is recorded as a failure, but the calling test goes on to its next line.
    QVERIFY2(drive(world.clock, [&] { return done; }, 20s), "getServersPlease did not finish");
}

// Builds one location per id, in the order given, each with a single city whose id is ten times
// larger: 42 gives "Location 42" with city 420. The order is what the selection test varies.
Json catalogueWithIds(std::initializer_list<int> ids)
{
    Json list = Json::array();
    for (int id : ids) {
        list.push_back(Json{{"id", id},
                            {"name", "Location " + std::to_string(id)},
                            {"platforms", Json{{"windows", true}}},
                            {"status", true},
                            {"sub_servers", Json::array({Json{{"id", id * 10}, {"server_id", id}}})}});
    }
    return list;
}

// The record is taken by value, so the coroutine has its own copy across the wait. The result is
// written before `done`, and a caller that sees the flag can read it.
QCoro::Task<> credentials(ResidentialIp record, std::optional<ResidentialIp> *result, bool *done)
{
    *result = co_await ApiServices::fetchResidentialIpCredentials(record);
    *done = true;
}

} // namespace

class TestCatalogueFetch : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. The spacing is static state,
    // and without the reset a request of the previous test would delay the first one here.
    void init() { ApiServices::resetFetchSpacing(); }

    void secondCallWithinFiveMinutesUsesCache()
    {
        PanelFixture world;
        world.signInAsGuest();
        RecordingVpnProvider vpn;
        LogCapture log;
        getServers(world, vpn);
        QCOMPARE(catalogueRequests(world), 1);
        const size_t count = vpn.servers.size();
        QVERIFY(count > 0);
        QCOMPARE(vpn.filteredServers.size(), count);
        QVERIFY(!vpn.isLoadingServers);
        QVERIFY(log.contains(QStringLiteral("Fetching servers from API for protocol: vless_vmess")));
        QVERIFY(log.contains(QStringLiteral("Servers fetched and cached: %1 total.").arg(count)));

        world.clock.advance(4min);
        getServers(world, vpn);
        // Four minutes is still within the five-minute life of the entry, so the count stays at
        // one.
        QCOMPARE(catalogueRequests(world), 1);
        // The cache line names the protocol, vless, while the fetch line above names the family,
        // vless_vmess: entries are kept per protocol, requests are made per family.
        QVERIFY(log.contains(QStringLiteral("Using cached servers for vless (%1 servers)").arg(count)));

        // Forcing goes past an entry that is still fresh.
        getServers(world, vpn, true);
        QCOMPARE(catalogueRequests(world), 2);

        world.clock.advance(5min); // stale: requested again
        getServers(world, vpn);
        QCOMPARE(catalogueRequests(world), 3);
    }

    void cacheIsKeyedByProtocol()
    {
        PanelFixture world;
        world.signInAsGuest();
        RecordingVpnProvider vpn;
        getServers(world, vpn);
        vpn.protocol = Protocols::vmess; // same family, but no VMess entry yet
        getServers(world, vpn);
        // VLESS and VMess would get the same answer from the panel, but the entry stored for one
        // does not serve the other, so a second request goes out.
        QCOMPARE(catalogueRequests(world), 2);
        vpn.protocol = Protocols::wireguard;
        getServers(world, vpn);
        const auto sent = world.panel.requestsTo("GET", QStringLiteral("servers"));
        QCOMPARE(sent.last().query.queryItemValue("protocol"), QStringLiteral("wg_openvpn"));
        QCOMPARE(sent.first().query.queryItemValue("protocol"), QStringLiteral("vless_vmess"));
    }

    void emptyFetchKeepsOlderCacheEntry()
    {
        PanelFixture world;
        world.signInAsGuest();
        RecordingVpnProvider vpn;
        getServers(world, vpn);
        const size_t count = vpn.servers.size();

        // A well-formed success with no servers in it, which is a different case from a failed
        // request: the displayed list is emptied below, not kept.
        world.panel.faults().script("GET", QStringLiteral("servers"),
                                    {Fault::answer(200, R"({"status":true,"servers":[]})")});
        world.clock.advance(1min);
        // Forced because the entry is only one minute old and would otherwise answer this call.
        getServers(world, vpn, true);
        QVERIFY(vpn.servers.empty());
        QVERIFY(vpn.filteredServers.empty());

        // The empty answer refreshed neither the cache nor its time stamp.
        world.clock.advance(3min);
        getServers(world, vpn);
        // The first fetch is now 1 + 3 = 4 minutes old and still valid. Had the empty answer been
        // cached, the list would be empty; had it removed the entry, a third request would be
        // counted.
        QCOMPARE(vpn.servers.size(), count);
        QCOMPARE(catalogueRequests(world), 2);
    }

    void selectionFollowsStoredIdAfterReorder()
    {
        PanelFixture world;
        world.signInAsGuest();
        world.panel.state().setServers("vless_vmess", catalogueWithIds({42, 1, 2, 3}));
        world.preferences->setInt("selectedServerId_vless", 42);
        world.preferences->setInt("selectedSubServerId_vless", 420);
        // The selection is stored per protocol. This id belongs to OpenVPN and must not influence
        // the VLESS list, where location 3 exists as well.
        world.preferences->setInt("selectedServerId_openvpn", 3);
        RecordingVpnProvider vpn;
        getServers(world, vpn);
        QCOMPARE(vpn.selectedServer(), 0);

        world.panel.state().setServers("vless_vmess", catalogueWithIds({1, 2, 3, 42}));
        getServers(world, vpn, true);
        // In {1, 2, 3, 42} the stored id 42 sits at index 3. A selection kept by position would
        // have stayed at 0 and pointed at location 1.
        QCOMPARE(vpn.selectedServer(), 3);
        // The displayed list starts with the selected location, so its order differs from
        // `servers`, and an index into one does not fit the other.
        QCOMPARE(vpn.filteredServers.front().id, 42);
    }

    void residentialCredentials_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("expectRecord");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::newRow("port as number")
            << QByteArray(R"({"status":true,"residential_ip":{"id":5,"ip":"198.51.100.9","port":8080,"username":"u","password":"p"}})")
            << true << "198.51.100.9" << "8080";
        // A missing address is filled in from the listed record, and a port sent as a string is
        // taken as it is.
        QTest::newRow("empty ip keeps the listed address")
            << QByteArray(R"({"status":true,"residential_ip":{"ip":"","port":"3128","username":"u","password":"p"}})")
            << true << "203.0.113.77" << "3128";
        QTest::newRow("status false") << QByteArray(R"({"status":false,"residential_ip":{"ip":"1.2.3.4","port":1}})")
                                      << false << "" << "";
        QTest::newRow("residential_ip missing") << QByteArray(R"({"status":true})") << false << "" << "";
        // The port has no such fallback: an empty one discards the whole answer. In the next row a
        // number is refused as an address, although the first row accepts a number as a port.
        QTest::newRow("empty port") << QByteArray(R"({"status":true,"residential_ip":{"ip":"1.2.3.4","port":""}})")
                                    << false << "" << "";
        QTest::newRow("wrong member type") << QByteArray(R"({"status":true,"residential_ip":{"ip":5,"port":1}})")
                                           << false << "" << "";
        QTest::newRow("not json") << QByteArray("<html>oops</html>") << false << "" << "";
    }

    void residentialCredentials()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, expectRecord);
        QFETCH(QString, ip);
        QFETCH(QString, port);
        PanelFixture world;
        world.signInAsGuest();
        // The pattern stands for any proxy id. The content type follows the first byte, so the
        // HTML row is also labelled as HTML.
        world.panel.faults().script("GET", QStringLiteral("residential-ip/*/credentials"),
                                    {Fault::answer(200, answer, answer.startsWith('<') ? "text/html" : "application/json")});
        // Id and name are set here and expected in the result. No answer carries a name, and the
        // second row has no id either, so both must be carried over from this record.
        ResidentialIp listed;
        listed.id = 5;
        listed.name = QStringLiteral("Home");
        listed.ip = QStringLiteral("203.0.113.77");
        LogCapture log;
        std::optional<ResidentialIp> result;
        bool done = false;
        auto task = credentials(listed, &result, &done);
        // Waits in real time with the event loop running, since nothing in this test has to move
        // the manual clock.
        QTRY_VERIFY(done);
        QCOMPARE(result.has_value(), expectRecord);
        if (result) {
            QCOMPARE(result->ip, ip);
            QCOMPARE(result->port, port);
            QCOMPARE(result->id, 5);
            QCOMPARE(result->name, QStringLiteral("Home"));
            QCOMPARE(result->username, QStringLiteral("u"));
        }
        // The password is searched for with its quotes, because a bare p would match almost any
        // line. Together with the next check this shows that the answer's body is not logged.
        QVERIFY(!log.mentions(QStringLiteral("\"p\"")));
        QVERIFY(!log.mentions(QStringLiteral("username")));
        const auto sent = world.panel.requestsTo("GET", QStringLiteral("residential-ip/*/credentials"));
        // A refused answer is not asked for again.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].path, QStringLiteral("/api/residential-ip/5/credentials"));
    }

    void residentialCredentialsFromThePanel()
    {
        PanelFixture world;
        world.signInAsGuest();
        // The first seeded residential proxy of the demo catalogue.
        RecordingVpnProvider vpn;
        getServers(world, vpn);
        std::optional<ResidentialIp> listed;
        for (const Server &server : vpn.servers) {
            for (const SubServer &city : server.subServers.value_or(std::vector<SubServer>{})) {
                // Keeps the first proxy found; later ones are skipped because `listed` is then
                // set. Locations without cities go through the empty vector above.
                if (city.residentialIp && !listed)
                    listed = city.residentialIp;
            }
        }
        QVERIFY(listed.has_value());
        QVERIFY(listed->password.isEmpty() || listed->password != QStringLiteral("x")); // names the proxy only
        LogCapture log;
        std::optional<ResidentialIp> result;
        bool done = false;
        auto task = credentials(*listed, &result, &done);
        QTRY_VERIFY(done);
        QVERIFY(result.has_value());
        QVERIFY(!result->username.isEmpty());
        QVERIFY(!result->password.isEmpty());
        // These are the values the panel really returned, so the check holds whatever the seeded
        // credentials are. The log shows the status and a placeholder instead of the body.
        QVERIFY(!log.mentions(result->password));
        QVERIFY(!log.mentions(result->username));
        QVERIFY(log.contains(QStringLiteral("[RESPONSE] 200 <redacted>")));
    }

    void noTokenSendsNothing()
    {
        PanelFixture world;
        LogCapture log;
        std::optional<ResidentialIp> result;
        bool done = false;
        // No guest was signed in, so the call has to stop at the missing token, before any request
        // is made.
        auto task = credentials(ResidentialIp{}, &result, &done);
        QTRY_VERIFY(done);
        QVERIFY(!result.has_value());
        QVERIFY(log.contains(QStringLiteral("fetchResidentialIpCredentials: no app account token")));
        QVERIFY(world.panel.requests().isEmpty());
    }

    void credentialsErrorIsLoggedWithStatus()
    {
        PanelFixture world;
        world.signInAsGuest();
        world.panel.faults().script("GET", QStringLiteral("residential-ip/*/credentials"), {Fault::answer(404)});
        LogCapture log;
        std::optional<ResidentialIp> result;
        bool done = false;
        ResidentialIp listed;
        listed.id = 77;
        auto task = credentials(listed, &result, &done);
        QTRY_VERIFY(done);
        QVERIFY(!result.has_value());
        // The trailing space is part of the match: the status is followed by more text, which the
        // test leaves open.
        QVERIFY(log.mentions(QStringLiteral("fetchResidentialIpCredentials error: 404 ")));
    }
};

// Runs the tests on a QCoreApplication, without a GUI. The moc include after it is needed because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCatalogueFetch)
#include "test_catalogue_fetch.moc"
