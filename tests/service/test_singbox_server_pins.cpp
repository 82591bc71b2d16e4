// sing-box's servers given by name pinned to the addresses the kill switch
// lets through: the address goes into "server" (and WireGuard's peers, in
// the outbound's and the endpoint's form), the name stays in TLS's server
// name and the transport's host; addresses, and names the rules have no
// address for, stay as given.
#include "service/singbox_server_pins.h"

#include <QTest>

using namespace duvuzero;

// Named apart: the test runner may compile this file with others in one unit.
namespace singboxpinstest {

namespace {

const QHash<QString, QStringList> addresses{
    {QStringLiteral("vpn.example.net"), {QStringLiteral("203.0.113.7")}},
    {QStringLiteral("two.example.net"), {QStringLiteral("2001:db8::9"), QStringLiteral("203.0.113.9")}},
};

Json parsed(const QByteArray &text)
{
    return Json::parse(text.toStdString());
}

} // namespace

class TestSingBoxServerPins : public QObject {
    Q_OBJECT

private slots:
    void pinsNamesAndKeepsThemForTlsAndTransport_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("VLESS with REALITY: the name stays the TLS server name")
            << QByteArray(R"({"outbounds":[{"type":"vless","tag":"proxy","server":"vpn.example.net",)"
                          R"("server_port":443,"tls":{"enabled":true,"reality":{"enabled":true,)"
                          R"("public_key":"k","short_id":"ab"}}}]})")
            << QByteArray(R"({"outbounds":[{"type":"vless","tag":"proxy","server":"203.0.113.7",)"
                          R"("server_port":443,"tls":{"enabled":true,"reality":{"enabled":true,)"
                          R"("public_key":"k","short_id":"ab"},"server_name":"vpn.example.net"}}]})");
        QTest::newRow("a TLS server name given stays as given")
            << QByteArray(R"({"outbounds":[{"type":"vless","server":"vpn.example.net","server_port":443,)"
                          R"("tls":{"enabled":true,"server_name":"www.example.com"}}]})")
            << QByteArray(R"({"outbounds":[{"type":"vless","server":"203.0.113.7","server_port":443,)"
                          R"("tls":{"enabled":true,"server_name":"www.example.com"}}]})");
        QTest::newRow("VMess over WebSocket: the name is the Host header")
            << QByteArray(R"({"outbounds":[{"type":"vmess","server":"vpn.example.net","server_port":80,)"
                          R"("transport":{"type":"ws","path":"/ws"}}]})")
            << QByteArray(R"({"outbounds":[{"type":"vmess","server":"203.0.113.7","server_port":80,)"
                          R"("transport":{"type":"ws","path":"/ws","headers":{"Host":"vpn.example.net"}}}]})");
        QTest::newRow("a Host header given, in any case, stays")
            << QByteArray(R"({"outbounds":[{"type":"vmess","server":"vpn.example.net","server_port":80,)"
                          R"("transport":{"type":"ws","headers":{"host":"cdn.example.com"}}}]})")
            << QByteArray(R"({"outbounds":[{"type":"vmess","server":"203.0.113.7","server_port":80,)"
                          R"("transport":{"type":"ws","headers":{"host":"cdn.example.com"}}}]})");
        QTest::newRow("HTTP and HTTPUpgrade transports keep the name as their host")
            << QByteArray(R"({"outbounds":[{"type":"vless","server":"vpn.example.net","server_port":80,)"
                          R"("transport":{"type":"http"}},{"type":"vless","server":"vpn.example.net",)"
                          R"("server_port":81,"transport":{"type":"httpupgrade","host":""}}]})")
            << QByteArray(R"({"outbounds":[{"type":"vless","server":"203.0.113.7","server_port":80,)"
                          R"("transport":{"type":"http","host":["vpn.example.net"]}},{"type":"vless",)"
                          R"("server":"203.0.113.7","server_port":81,)"
                          R"("transport":{"type":"httpupgrade","host":"vpn.example.net"}}]})");
        QTest::newRow("WireGuard outbound: its server and its peers' servers")
            << QByteArray(R"({"outbounds":[{"type":"wireguard","server":"vpn.example.net","server_port":51820,)"
                          R"("peers":[{"server":"two.example.net","server_port":51821}]}]})")
            << QByteArray(R"({"outbounds":[{"type":"wireguard","server":"203.0.113.7","server_port":51820,)"
                          R"("peers":[{"server":"2001:db8::9","server_port":51821}]}]})");
        QTest::newRow("WireGuard endpoint: the peer's address, the endpoint's own addresses untouched")
            << QByteArray(R"({"endpoints":[{"type":"wireguard","address":["10.8.0.2/32"],)"
                          R"("peers":[{"address":"vpn.example.net","port":51820,"allowed_ips":["0.0.0.0/0"]}]}]})")
            << QByteArray(R"({"endpoints":[{"type":"wireguard","address":["10.8.0.2/32"],)"
                          R"("peers":[{"address":"203.0.113.7","port":51820,"allowed_ips":["0.0.0.0/0"]}]}]})");
        QTest::newRow("an address given stays, and so does its TLS")
            << QByteArray(R"({"outbounds":[{"type":"vless","server":"198.51.100.1","server_port":443,)"
                          R"("tls":{"enabled":true}}]})")
            << QByteArray(R"({"outbounds":[{"type":"vless","server":"198.51.100.1","server_port":443,)"
                          R"("tls":{"enabled":true}}]})");
        QTest::newRow("a name with two addresses: the first the rules let through")
            << QByteArray(R"({"outbounds":[{"type":"trojan","server":"two.example.net","server_port":443,)"
                          R"("tls":{"enabled":true}}]})")
            << QByteArray(R"({"outbounds":[{"type":"trojan","server":"2001:db8::9","server_port":443,)"
                          R"("tls":{"enabled":true,"server_name":"two.example.net"}}]})");
        QTest::newRow("a name the rules have no address for stays")
            << QByteArray(R"({"outbounds":[{"type":"vless","server":"other.example.net","server_port":443,)"
                          R"("tls":{"enabled":true}}]})")
            << QByteArray(R"({"outbounds":[{"type":"vless","server":"other.example.net","server_port":443,)"
                          R"("tls":{"enabled":true}}]})");
        QTest::newRow("only outbounds and endpoints are touched")
            << QByteArray(R"({"dns":{"servers":[{"type":"udp","server":"vpn.example.net"}]},)"
                          R"("outbounds":[{"type":"direct","tag":"direct"}]})")
            << QByteArray(R"({"dns":{"servers":[{"type":"udp","server":"vpn.example.net"}]},)"
                          R"("outbounds":[{"type":"direct","tag":"direct"}]})");
    }

    void pinsNamesAndKeepsThemForTlsAndTransport()
    {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, expected);
        const Json pinned = pinSingBoxServers(parsed(given), addresses);
        QCOMPARE(QString::fromStdString(pinned.dump()), QString::fromStdString(parsed(expected).dump()));
    }

    // The file's text: written as the check writes it when a server is
    // pinned; unchanged when nothing is, or when it is not JSON.
    void pinsTheFileText()
    {
        const QByteArray named = R"({"outbounds":[{"type":"vless","server":"vpn.example.net","server_port":443}]})";
        const QByteArray text = pinSingBoxServersInText(named, addresses);
        QCOMPARE(parsed(text)["outbounds"][0]["server"].get<std::string>(), std::string("203.0.113.7"));
        QVERIFY2(text.contains("\n  \"outbounds\": ["), text.constData());
        const QByteArray given = R"({"outbounds":[{"type":"vless","server":"198.51.100.1","server_port":443}]})";
        QCOMPARE(pinSingBoxServersInText(given, addresses), given);
        QCOMPARE(pinSingBoxServersInText("{not json", addresses), QByteArray("{not json"));
        QCOMPARE(pinSingBoxServersInText(named, {}), named);
    }
};

} // namespace singboxpinstest

QTEST_GUILESS_MAIN(singboxpinstest::TestSingBoxServerPins)
#include "test_singbox_server_pins.moc"
