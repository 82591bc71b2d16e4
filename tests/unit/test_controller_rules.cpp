// Two rules of the controller checked on one whose flows only record that
// they ran: the shown list puts the selected location first by its id, and
// stopping a tunnel never depends on the catalogue.
#include "core/debug_log.h"
#include "core/manual_clock.h"
#include "core/message_bar.h"
#include "support/connection_metatypes.h"
#include "support/recording_vpn_provider.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

Server bareLocation(qint64 id, const QString &name)
{
    Server server;
    server.id = id;
    server.name = name;
    return server;
}

QStringList names(const ShownServers &list)
{
    QStringList out;
    for (const Server &server : list)
        out.append(server.name);
    return out;
}

} // namespace

class TestControllerRules : public QObject {
    Q_OBJECT

private slots:
    void selectedLocationGoesFirstById_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // Catalogue: Zeta (id 5), Alpha (7), Beta (5), Gamma (9); Zeta and Beta share an id.
        QTest::newRow("shared id: the first of that id in name order") << 0 << ""
            << QStringList{"Beta", "Alpha", "Gamma", "Zeta"};
        QTest::newRow("shared id, the other entry selected") << 2 << ""
            << QStringList{"Beta", "Alpha", "Gamma", "Zeta"};
        QTest::newRow("shared id within a search") << 0 << "ta" << QStringList{"Beta", "Zeta"};
        QTest::newRow("only the selected entry found") << 0 << "zet" << QStringList{"Zeta"};
        QTest::newRow("id of its own") << 3 << "" << QStringList{"Gamma", "Alpha", "Beta", "Zeta"};
    }

    void selectedLocationGoesFirstById()
    {
        QFETCH(int, selected);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        RecordingVpnProvider vpn;
        vpn.servers = {bareLocation(5, "Zeta"), bareLocation(7, "Alpha"), bareLocation(5, "Beta"), bareLocation(9, "Gamma")};
        vpn._selectedServer = selected;
        vpn.searchQuery = query;
        vpn.filterSrvList();
        QCOMPARE(names(vpn.filteredServers), expected);
    }

    void stoppingNeedsNoCatalogue_data()
    {
        QTest::addColumn<Protocols>("protocol");
        QTest::addColumn<DuvuzEroStates>("state");
        QTest::addColumn<QString>("flow");
        QTest::newRow("VLESS connected") << Protocols::vless << DuvuzEroStates::connected << "disconnectSingbox";
        QTest::newRow("WireGuard connecting") << Protocols::wireguard << DuvuzEroStates::connecting << "disconnectSingbox";
        QTest::newRow("OpenVPN connected") << Protocols::openvpn << DuvuzEroStates::connected << "disconnectOpenVpn";
        // Nothing to stop: starting one needs the catalogue, as before.
        QTest::newRow("VLESS disconnected") << Protocols::vless << DuvuzEroStates::disconnected << "";
        QTest::newRow("OpenVPN disconnected") << Protocols::openvpn << DuvuzEroStates::disconnected << "";
    }

    void stoppingNeedsNoCatalogue()
    {
        QFETCH(Protocols, protocol);
        QFETCH(DuvuzEroStates, state);
        QFETCH(QString, flow);
        ManualClock clock;
        ScopedClock scoped(clock);
        customSnackbar().hide();
        QObject screen;
        LogCapture log;
        // A tunnel restored at start-up whose catalogue could not be loaded.
        RecordingVpnProvider vpn;
        vpn.protocol = protocol;
        vpn._vpnState = state;
        vpn._selectedServer = 3;
        QCoro::waitFor(vpn.toggleVpn(ViewRef(&screen)));

        if (flow.isEmpty()) {
            QVERIFY(vpn.calls.isEmpty());
            QVERIFY(log.contains("toggleVpn blocked: No servers available"));
            QCOMPARE(customSnackbar().title(), QStringLiteral("No Servers"));
            return;
        }
        QCOMPARE(vpn.calls, QStringList({flow, "disconnected"}));
        QCOMPARE(vpn._vpnState, DuvuzEroStates::disconnected);
        QVERIFY(!log.mentions("toggleVpn blocked"));
        QVERIFY(!customSnackbar().shown());
        QCOMPARE(vpn._selectedServer, 3); // the selection is left for the catalogue to come
        customSnackbar().hide();
    }
};

QTEST_GUILESS_MAIN(TestControllerRules)
#include "test_controller_rules.moc"
