// What the home screen shows and what its taps do, read from the controller.
#include "core/message_bar.h"
#include "support/connection_metatypes.h"
#include "support/quiet_world.h"
#include "support/recording_vpn_provider.h"
#include "views/home/home_view.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

Server location(const QString &name, std::optional<std::vector<QString>> cities, const QString &image = {})
{
    Server server;
    server.name = name;
    server.type = QStringLiteral("free");
    server.image = image;
    if (cities) {
        server.subServers = std::vector<SubServer>{};
        for (const QString &cityName : *cities) {
            SubServer city;
            city.name = cityName;
            server.subServers->push_back(city);
        }
    }
    return server;
}

} // namespace

class TestHomeView : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { customSnackbar().hide(); }

    void chipsStandForTheirProtocols_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<Protocols>("protocol");
        QTest::newRow("Gaming") << "Gaming" << Protocols::wireguard;
        QTest::newRow("Web") << "Web" << Protocols::openvpn;
        QTest::newRow("Stealth") << "Stealth" << Protocols::vless;
        QTest::newRow("Streaming") << "Streaming" << Protocols::vmess;
        QTest::newRow("unknown label") << "Torrent" << Protocols::wireguard;
        QTest::newRow("case matters") << "web" << Protocols::wireguard;
    }

    void chipsStandForTheirProtocols()
    {
        QFETCH(QString, label);
        QFETCH(Protocols, protocol);
        QCOMPARE(HomeView::protocolForChip(label), protocol);
    }

    void cityLabels_data()
    {
        QTest::addColumn<QString>("cityName");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("detail");
        QTest::newRow("name with a country code") << "Frankfurt - DE" << "Frankfurt" << "Frankfurt • FREE";
        QTest::newRow("only the first separator counts") << "New York - East - US" << "New York" << "New York • FREE";
        QTest::newRow("no separator") << "Tokyo" << "Tokyo" << "Tokyo • FREE";
        QTest::newRow("hyphen without blanks") << "Baden-Baden" << "Baden-Baden" << "Baden-Baden • FREE";
        // A blank city leaves no bullet in front of the type.
        QTest::newRow("separator first") << " - DE" << "" << "FREE";
        QTest::newRow("blank name") << "   " << "   " << "FREE";
    }

    void cityLabels()
    {
        QFETCH(QString, cityName);
        QFETCH(QString, label);
        QFETCH(QString, detail);
        QuietWorld world;
        RecordingVpnProvider vpn;
        NavProvider nav;
        HomeView home(vpn, nav);
        vpn.servers = {location(QStringLiteral("Germany"), std::vector<QString>{cityName})};
        QCOMPARE(home.cityLabel(), label);
        QCOMPARE(home.locationDetail(), detail);
        QCOMPARE(home.locationName(), QStringLiteral("Germany"));
        QCOMPARE(home.locationType(), QStringLiteral("FREE"));
    }

    void locationFallbacks()
    {
        QuietWorld world;
        RecordingVpnProvider vpn;
        NavProvider nav;
        HomeView home(vpn, nav);
        QVERIFY(!home.hasLocation());
        QCOMPARE(home.locationName(), QStringLiteral("Select Server"));
        QCOMPARE(home.cityLabel(), QStringLiteral("Main Server"));
        QCOMPARE(home.locationType(), QString());
        // No type: no bullet after the city label.
        QCOMPARE(home.locationDetail(), QStringLiteral("Main Server"));
        QVERIFY(home.locationImage().isEmpty());

        vpn.servers = {location(QStringLiteral("Nowhere"), std::nullopt)};
        QCOMPARE(home.cityLabel(), QStringLiteral("Main Server"));
        vpn.servers = {location(QStringLiteral("Nowhere"), std::vector<QString>{})};
        QCOMPARE(home.cityLabel(), QStringLiteral("Main Server"));

        // A selected city beyond the list reads as the first.
        vpn.servers = {location(QStringLiteral("Germany"), std::vector<QString>{QStringLiteral("Berlin - DE")})};
        vpn._selectedSubServer = 5;
        QCOMPARE(home.cityLabel(), QStringLiteral("Berlin"));
    }

    void onlyWebImagesAreLoaded_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("https") << "https://img.example.net/de.png" << "https://img.example.net/de.png";
        QTest::newRow("http, blanks trimmed") << "  http://img.example.net/de.png " << "http://img.example.net/de.png";
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("qrc") << "qrc:/assets/logo.svg" << "";
        QTest::newRow("data") << "data:image/png;base64,AAAA" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("relative path") << "flags/de.png" << "";
        QTest::newRow("no host") << "https:///de.png" << "";
    }

    void onlyWebImagesAreLoaded()
    {
        QFETCH(QString, address);
        QFETCH(QString, loaded);
        QCOMPARE(HomeView::safeImageUrl(address).toString(), loaded);
    }

    void statusAndBusyFollowTheState_data()
    {
        QTest::addColumn<DuvuzEroStates>("state");
        QTest::addColumn<bool>("isConnecting");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("status");
        QTest::newRow("disconnected") << DuvuzEroStates::disconnected << false << false << false << false << "";
        QTest::newRow("connecting") << DuvuzEroStates::connecting << true << false << false << true << "Connecting...";
        QTest::newRow("disconnecting reads as connecting")
            << DuvuzEroStates::disconnecting << false << false << false << true << "Connecting...";
        QTest::newRow("connected") << DuvuzEroStates::connected << false << false << true << false
                                   << "Secure Connection Active";
        QTest::newRow("connected but a connect still flagged")
            << DuvuzEroStates::connected << true << false << true << true << "Secure Connection Active";
        QTest::newRow("late connected after a disconnect is hidden")
            << DuvuzEroStates::connected << false << true << false << false << "";
    }

    void statusAndBusyFollowTheState()
    {
        QFETCH(DuvuzEroStates, state);
        QFETCH(bool, isConnecting);
        QFETCH(bool, blocked);
        QFETCH(bool, connected);
        QFETCH(bool, busy);
        QFETCH(QString, status);
        QuietWorld world;
        RecordingVpnProvider vpn;
        NavProvider nav;
        HomeView home(vpn, nav);
        vpn._vpnState = state;
        vpn.isConnecting = isConnecting;
        vpn._blockStartedEvents = blocked;
        QCOMPARE(home.connected(), connected);
        QCOMPARE(home.busy(), busy);
        QCOMPARE(home.statusText(), status);
    }

    void cardOpensServersOnlyWhenIdle_data()
    {
        QTest::addColumn<DuvuzEroStates>("state");
        QTest::addColumn<int>("cardTab");
        QTest::addColumn<int>("changeServerTab");
        QTest::newRow("disconnected") << DuvuzEroStates::disconnected << 1 << 1;
        QTest::newRow("connected: only Change Server") << DuvuzEroStates::connected << 0 << 1;
        QTest::newRow("connecting: neither") << DuvuzEroStates::connecting << 0 << 0;
    }

    void cardOpensServersOnlyWhenIdle()
    {
        QFETCH(DuvuzEroStates, state);
        QFETCH(int, cardTab);
        QFETCH(int, changeServerTab);
        QuietWorld world;
        RecordingVpnProvider vpn;
        vpn._vpnState = state;
        {
            NavProvider nav;
            HomeView home(vpn, nav);
            home.tapLocationCard();
            QCOMPARE(nav.currentIndex(), cardTab);
        }
        NavProvider nav;
        HomeView home(vpn, nav);
        home.tapChangeServer();
        QCOMPARE(nav.currentIndex(), changeServerTab);
    }

    void chipWhileConnectedIsRefused()
    {
        QuietWorld world;
        RecordingVpnProvider vpn;
        NavProvider nav;
        HomeView home(vpn, nav);
        vpn._vpnState = DuvuzEroStates::connected;
        QCOMPARE(home.selectedChip(), QStringLiteral("Stealth"));
        QObject screen;
        home.tapChip(QStringLiteral("Web"), &screen);
        QTRY_VERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), QStringLiteral("Disconnect First"));
        QCOMPARE(vpn.protocol, Protocols::vless);
        QCOMPARE(home.selectedChip(), QStringLiteral("Stealth"));
    }

    void connectTapIsIgnoredWhileAFlowRuns_data()
    {
        QTest::addColumn<bool>("isConnecting");
        QTest::addColumn<bool>("isDisconnecting");
        QTest::addColumn<bool>("reachesToggle");
        QTest::newRow("idle") << false << false << true;
        QTest::newRow("connecting") << true << false << false;
        QTest::newRow("disconnecting") << false << true << false;
    }

    void connectTapIsIgnoredWhileAFlowRuns()
    {
        QFETCH(bool, isConnecting);
        QFETCH(bool, isDisconnecting);
        QFETCH(bool, reachesToggle);
        QuietWorld world;
        RecordingVpnProvider vpn;
        NavProvider nav;
        HomeView home(vpn, nav);
        vpn.isConnecting = isConnecting;
        vpn.isDisconnecting = isDisconnecting;
        QObject screen;
        home.tapConnect(&screen);
        // The toggle always passes its debounce first; a tap that never
        // reached it leaves no debounce time behind.
        QCOMPARE(vpn.lastToggleAt.has_value(), reachesToggle);
    }
};

QTEST_GUILESS_MAIN(TestHomeView)
#include "test_home_view.moc"
