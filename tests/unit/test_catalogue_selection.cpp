// The shown list, the protocol choice and the change of location, on a
// controller whose flows only record that they ran.
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "support/connection_metatypes.h"
#include "support/panel_fixture.h"
#include "support/recording_vpn_provider.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

// Builds a catalogue entry whose ids can be worked out by hand: city ids are id * 100 plus the
// position, so location(2, "B", 3) has cities 200, 201 and 202. A test that finds 202 in the
// preferences therefore knows that the last city of B was stored. Each city gets one endpoint with
// a domain made from its id.
Server location(qint64 id, const QString &name, int cities = 1)
{
    Server server;
    server.id = id;
    server.name = name;
    std::vector<SubServer> list;
    for (int i = 0; i < cities; ++i) {
        SubServer city;
        city.id = id * 100 + i;
        VpsGroup group;
        VpsServer endpoint;
        endpoint.domain = QStringLiteral("node%1.example.net").arg(city.id);
        endpoint.role = QStringLiteral("primary");
        group.servers = std::vector<VpsServer>{endpoint};
        city.vpsGroup = group;
        list.push_back(city);
    }
    server.subServers = list;
    return server;
}

// Names of the catalogue or of the shown list, in order.
template<typename List>
QStringList names(const List &list)
{
    // A template because it is used on both the catalogue and the shown list; it needs only
    // something to iterate that yields Server values.
    QStringList out;
    for (const Server &server : list)
        out.append(server.name);
    return out;
}

} // namespace

// Each test builds its own fixture and provider, so no stored preference or recorded call carries
// over. Delays are driven by world.clock, which the tests advance by hand, so they can check the
// moments just before and just after a wait ends without sleeping.
class TestCatalogueSelection : public QObject {
    Q_OBJECT

private slots:
    // Here selected is a position in the catalogue, not an id: 2 means Brazil, whose id is 3. The
    // expected lists put the selected location first and sort the rest without regard to case or
    // to the leading blank of " Chile".
    void filterAndOrder_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("expected");
        // Catalogue order: Zambia, austria, Brazil, " Chile", Abu Dhabi
        QTest::newRow("no search, first selected, sorted case-blind") << "" << 0
            << QStringList{"Zambia", "Abu Dhabi", "austria", "Brazil", " Chile"};
        QTest::newRow("blanks only list everything") << "   " << 2
            << QStringList{"Brazil", "Abu Dhabi", "austria", " Chile", "Zambia"};
        // The blank is part of the search unless the query is nothing but blanks: " dh" matches
        // the middle of "Abu Dhabi", and a trimmed "dh" would hide the difference from the row
        // above.
        QTest::newRow("blank then letters matches only inside names") << " dh" << 2
            << QStringList{"Abu Dhabi"};
        QTest::newRow("case-blind search") << "BR" << 0 << QStringList{"Brazil"};
        // Position 3 is " Chile", which has no "a". The selected location is moved to the front
        // only if it passed the search; it is not added to the result.
        QTest::newRow("selected not in result stays out") << "a" << 3
            << QStringList{"Abu Dhabi", "austria", "Brazil", "Zambia"};
        QTest::newRow("selected already first") << "" << 4
            << QStringList{"Abu Dhabi", "austria", "Brazil", " Chile", "Zambia"};
    }

    void filterAndOrder()
    {
        QFETCH(QString, query);
        QFETCH(int, selected);
        QFETCH(QStringList, expected);
        // Declared before the provider so that it is destroyed after it: the provider works on the
        // fixture's preferences and clock.
        PanelFixture world;
        RecordingVpnProvider vpn;
        vpn.servers = {location(1, "Zambia"), location(2, "austria"), location(3, "Brazil"), location(4, " Chile"),
                       location(5, "Abu Dhabi")};
        vpn._selectedServer = selected;
        vpn.searchQuery = query;
        vpn.filterSrvList();
        QCOMPARE(names(vpn.filteredServers), expected);
        QCOMPARE(names(vpn.servers).first(), QStringLiteral("Zambia")); // the catalogue is left as it was
    }

    void protocolFromStorage_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("autoSelect");
        QTest::addColumn<Protocols>("expected");
        // A null QString means that nothing is stored under the key, which the test body tells
        // apart from a stored text.
        QTest::newRow("missing") << QString() << false << Protocols::vless;
        QTest::newRow("plain name") << "wireguard" << false << Protocols::wireguard;
        QTest::newRow("Protocol. prefix removed") << "Protocol.vmess" << false << Protocols::vmess;
        // "Protocols.vmess" has an "s" where the removed prefix has its dot, so the text stays
        // whole, equals no protocol name and falls back to vless.
        QTest::newRow("Protocols. prefix matches nothing") << "Protocols.vmess" << false << Protocols::vless;
        QTest::newRow("exact comparison") << "OpenVPN" << false << Protocols::vless;
        QTest::newRow("openvpn") << "openvpn" << false << Protocols::openvpn;
        QTest::newRow("auto select wins") << "openvpn" << true << Protocols::vless;
    }

    void protocolFromStorage()
    {
        QFETCH(QString, stored);
        QFETCH(bool, autoSelect);
        QFETCH(Protocols, expected);
        PanelFixture world;
        if (!stored.isNull())
            world.preferences->setString("selectedProtocol", stored);
        world.preferences->setBool("autoSelectProtocol", autoSelect);
        RecordingVpnProvider vpn;
        // Starts away from the fallback, so the rows expecting vless pass only if the load really
        // assigns it.
        vpn.protocol = Protocols::openvpn;
        LogCapture log;
        auto task = vpn.lProtocolFromStorage();
        QCOMPARE(vpn.protocol, expected);
        QCOMPARE(vpn.autoSelectProtocol, autoSelect);
        QVERIFY(log.contains(QStringLiteral("Auto select protocol: %1").arg(autoSelect ? "true" : "false")));
        QVERIFY(log.contains(QStringLiteral("Saved protocol from storage: %1").arg(stored.isNull() ? "null" : stored)));
        QVERIFY(log.contains(QStringLiteral("Restored protocol: Protocols.%1").arg(name(expected))));
    }

    void protocolChangeNeedsDisconnectedState()
    {
        PanelFixture world;
        QObject screen;
        RecordingVpnProvider vpn;
        vpn._vpnState = DuvuzEroStates::connected;
        LogCapture log;
        // Stays empty until the coroutine has finished, so comparing it with false proves both
        // that the call completed and that it was refused.
        std::optional<bool> result;
        // The pointers are parameters rather than captures because a coroutine copies its
        // parameters into its own frame, while captures live in the lambda object and are lost
        // with it.
        auto run = [](VpnProvider *vpn, QObject *screen, std::optional<bool> *result) -> QCoro::Task<> {
            *result = co_await vpn->setProtocol(Protocols::openvpn, screen);
        };
        auto task = run(&vpn, &screen, &result);
        QCOMPARE(result, std::optional<bool>(false));
        QCOMPARE(vpn.protocol, Protocols::vless);
        QVERIFY(log.contains("Protocol change blocked: VPN must be disconnected."));
        QCOMPARE(customSnackbar().title(), QStringLiteral("Disconnect First"));
        QCOMPARE(customSnackbar().text(), QStringLiteral("Please disconnect VPN before changing protocol"));
        QCOMPARE(customSnackbar().color(), barColors::orange);
        QVERIFY(!world.preferences->contains("selectedProtocol"));

        // The same protocol is accepted at once, even while connected.
        std::optional<bool> same;
        // This lambda is a temporary that is gone at the end of the statement, so captures would
        // dangle if the coroutine were still suspended then.
        auto sameTask = [](VpnProvider *vpn, std::optional<bool> *result) -> QCoro::Task<> {
            *result = co_await vpn->setProtocol(Protocols::vless);
        }(&vpn, &same);
        QCOMPARE(same, std::optional<bool>(true));
    }

    void changeCountryWhileDisconnectedConnectsAfterHalfASecond()
    {
        PanelFixture world;
        QObject screen;
        RecordingVpnProvider vpn;
        vpn.servers = {location(1, "A", 2), location(2, "B", 3)};
        auto task = vpn.changeCountry(1, 2, &screen);
        // The selection is stored before the wait and the connection starts after it, so the
        // preferences can be checked while no call has been recorded.
        QVERIFY(vpn.calls.isEmpty());
        // Two forms are stored: ids under keys ending in the protocol's name, and plain positions
        // under keys shared by all protocols. Position 1 is B with id 2, and its city at position
        // 2 has id 202.
        QCOMPARE(world.preferences->getInt("selectedServerId_vless"), std::optional<qint64>(2));
        QCOMPARE(world.preferences->getInt("selectedSubServerId_vless"), std::optional<qint64>(202));
        QCOMPARE(world.preferences->getInt("selectedServer"), std::optional<qint64>(1));
        QCOMPARE(world.preferences->getInt("selectedSubServer"), std::optional<qint64>(2));
        QCOMPARE(names(vpn.filteredServers).first(), QStringLiteral("B"));
        // One millisecond short of the half second, then exactly on it, which pins the length of
        // the wait from both sides.
        world.clock.advance(499ms);
        QVERIFY(vpn.calls.isEmpty());
        world.clock.advance(1ms);
        QCOMPARE(vpn.calls, QStringList{"connectVmessVlessWireGuard"});
    }

    void changeCountryWhileConnectedOverOpenVpnDisconnectsFirst()
    {
        PanelFixture world;
        QObject screen;
        RecordingVpnProvider vpn;
        vpn.protocol = Protocols::openvpn;
        vpn.servers = {location(1, "A"), location(2, "B")};
        vpn._vpnState = DuvuzEroStates::connected;
        vpn.disconnectTime = 2s;
        LogCapture log;
        auto task = vpn.changeCountry(1, 0, &screen);
        QCOMPARE(vpn.calls, QStringList{"disconnectOpenVpn"});
        world.clock.advance(2s); // the disconnect ends; the selection is not stored before it
        QVERIFY(!world.preferences->contains("selectedServerId_openvpn"));
        // Counted from the start, the disconnect ends at 2 s, the selection is stored by 2.3 s and
        // the connection has started by 2.8 s.
        world.clock.advance(300ms);
        QCOMPARE(world.preferences->getInt("selectedServerId_openvpn"), std::optional<qint64>(2));
        world.clock.advance(500ms);
        QCOMPARE(vpn.calls, (QStringList{"disconnectOpenVpn", "disconnected", "connectOpenVpn"}));
        QVERIFY(log.contains("Disconnecting from current server before switching..."));
        QVERIFY(log.contains("Disconnected from previous server"));
        QVERIFY(log.contains("Connecting to new server at index: 1"));
    }

    void changeCountryOutOfRangeDoesNothing_data()
    {
        // The body uses two locations with one city each, so the valid server positions are 0 and
        // 1 and the only valid city is 0.
        QTest::addColumn<int>("server");
        QTest::addColumn<int>("city");
        QTest::newRow("server past end") << 2 << 0;
        QTest::newRow("negative server") << -1 << 0;
        QTest::newRow("city past end") << 0 << 1;
    }

    void changeCountryOutOfRangeDoesNothing()
    {
        QFETCH(int, server);
        QFETCH(int, city);
        PanelFixture world;
        QObject screen;
        RecordingVpnProvider vpn;
        vpn.servers = {location(1, "A"), location(2, "B")};
        LogCapture log;
        auto task = vpn.changeCountry(server, city, &screen);
        // Longer than the waits of a full change with a disconnect, so a call that was merely
        // delayed would show up too.
        world.clock.advance(5s);
        QVERIFY(log.lines().isEmpty());
        QVERIFY(vpn.calls.isEmpty());
        QVERIFY(!world.preferences->contains("selectedServer"));
    }

    void closedViewKeepsSelectionButDoesNotConnect()
    {
        PanelFixture world;
        // On the heap so that it can be deleted during the half second before connecting; the
        // provider has to notice that the view is gone when the wait ends.
        auto *screen = new QObject;
        RecordingVpnProvider vpn;
        vpn.servers = {location(1, "A"), location(2, "B")};
        auto task = vpn.changeCountry(1, 0, screen);
        delete screen;
        world.clock.advance(1s);
        QVERIFY(vpn.calls.isEmpty());
        QCOMPARE(vpn.selectedServer(), 1);
    }

    void selectionLoadsByIdThenPosition_data()
    {
        QTest::addColumn<int>("storedId");
        QTest::addColumn<int>("storedPosition");
        QTest::addColumn<int>("expected");
        // The stored id goes before the stored position: id 3 is at position 2, although the
        // position says 0. An unknown id falls back to the position, and a position past the end
        // falls back to 0.
        QTest::newRow("id found") << 3 << 0 << 2;
        QTest::newRow("id unknown, position used") << 99 << 1 << 1;
        QTest::newRow("no id, position past end") << -1 << 7 << 0;
    }

    void selectionLoadsByIdThenPosition()
    {
        QFETCH(int, storedId);
        QFETCH(int, storedPosition);
        QFETCH(int, expected);
        PanelFixture world;
        // A negative value in the row means that no id is written at all, so the key is absent.
        if (storedId >= 0)
            world.preferences->setInt("selectedServerId_vless", storedId);
        world.preferences->setInt("selectedServerId_openvpn", 1); // another protocol's id is never used
        world.preferences->setInt("selectedServer", storedPosition);
        world.preferences->setBool("isFullMaskSelected", true);
        RecordingVpnProvider vpn;
        vpn.servers = {location(1, "A"), location(2, "B"), location(3, "C")};
        auto task = vpn.loadSelectedServerIndex();
        QCOMPARE(vpn._selectedServer, expected);
        QVERIFY(vpn.isFullMaskSelected);
    }
};

// Runs under a QCoreApplication, so the tests need no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCatalogueSelection)
#include "test_catalogue_selection.moc"
