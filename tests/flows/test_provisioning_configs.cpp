// From this installation's accounts on the development panel to sing-box
// configurations: which account value lands where, the ad-blocking switch,
// the residential proxy, and a log that never sees a credential.
#include "core/debug_log.h"
#include "core/settings.h"
#include "provisioning/openvpn/openvpn_service.h"
#include "provisioning/vless/vless_service.h"
#include "provisioning/vmess/vmess_service.h"
#include "provisioning/wireguard/wireguard_service.h"
#include "support/panel_fixture.h"
#include "test_provisioning_support.h"

#include <QRegularExpression>

using namespace duvuzero;
using namespace duvuzero::testing;
using devpanel::Fault;

namespace {

const QString clientName = QStringLiteral("tester_windows");

Json parsedConfig(const QString &text)
{
    return Json::parse(text.toStdString(), nullptr, false);
}

Json outboundTagged(const Json &config, const std::string &tag)
{
    for (const Json &outbound : config.at("outbounds")) {
        if (outbound.value("tag", std::string()) == tag)
            return outbound;
    }
    return nullptr;
}

QString text(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

Node vlessNode(PanelFixture &world)
{
    return firstNode(world.panel, QStringLiteral("vless_vmess"));
}

Node wireguardNode(PanelFixture &world)
{
    return firstNode(world.panel, QStringLiteral("wg_openvpn"));
}

// The value of `key` in the panel's WireGuard INI text.
QString iniValue(const QString &config, const QString &key)
{
    const auto match =
        QRegularExpression(QStringLiteral("^%1 = (.*)$").arg(key), QRegularExpression::MultilineOption).match(config);
    return match.captured(1).trimmed();
}

} // namespace

class TestProvisioningConfigs : public QObject {
    Q_OBJECT

private slots:
    void vlessConfigTakesTheAccountValues_data()
    {
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<qint64>("expectedPort");
        QTest::newRow("no port") << QByteArray() << qint64(443);
        QTest::newRow("port a number") << QByteArray("8443") << qint64(8443);
        QTest::newRow("port a text") << QByteArray("\"2053\"") << qint64(2053);
        QTest::newRow("port text not a number") << QByteArray("\"https\"") << qint64(443);
    }

    void vlessConfigTakesTheAccountValues()
    {
        QFETCH(QByteArray, port);
        QFETCH(qint64, expectedPort);
        PanelFixture world;
        world.preferences->setString(QStringLiteral("name"), QStringLiteral("tester"));
        const Node node = vlessNode(world);
        Json account = {{"name", "tester_windows"},  {"public_key", "pbk-value"},       {"server_ip", "192.0.2.50"},
                        {"short_id", "0a1b2c3d"},    {"sni", "www.example.test"},      {"uuid", "1f0c5d7e-uuid-value"}};
        if (!port.isEmpty())
            account["port"] = Json::parse(port.toStdString());
        world.panel.state().setProtocolAccount(QStringLiteral("vless"), node.ip, clientName, account);

        const auto outcome = finish(VlessService::getVlessConfigJson(std::nullopt, node.ip));
        VERIFY_SUCCEEDED(outcome);
        QCOMPARE(requestCount(world.panel, QStringLiteral("vpn/register-vless")), 0);
        const Json proxy = outboundTagged(parsedConfig(*outcome.value), "proxy");
        QCOMPARE(text(proxy.at("type")), QStringLiteral("vless"));
        QCOMPARE(text(proxy.at("server")), QStringLiteral("192.0.2.50"));
        QCOMPARE(proxy.at("server_port").get<qint64>(), expectedPort);
        QCOMPARE(text(proxy.at("uuid")), QStringLiteral("1f0c5d7e-uuid-value"));
        QCOMPARE(text(proxy.at("tls").at("server_name")), QStringLiteral("www.example.test"));
        QCOMPARE(text(proxy.at("tls").at("reality").at("public_key")), QStringLiteral("pbk-value"));
        QCOMPARE(text(proxy.at("tls").at("reality").at("short_id")), QStringLiteral("0a1b2c3d"));
    }

    void vmessConfigUsesTheNodeDomain()
    {
        PanelFixture world;
        world.preferences->setString(QStringLiteral("name"), QStringLiteral("tester"));
        const Node node = vlessNode(world);
        world.panel.state().setProtocolAccount(QStringLiteral("vmess"), node.ip, clientName,
                                               Json{{"username", "tester_windows"}, {"port", "8080"},
                                                    {"path", "/ws-ab12"}, {"server_ip", "192.0.2.77"},
                                                    {"uuid", "0d3e-vmess-uuid"}});

        const auto outcome = finish(VmessService::getVmessConfigJson(node.domain, std::nullopt, node.ip));
        VERIFY_SUCCEEDED(outcome);
        // The account is the node address's; the domain only names the server.
        const auto sent = world.panel.requestsTo("POST", QStringLiteral("vpn/get-vmess"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(text(sentBody(sent[0]).at("ip")), node.ip);
        const Json proxy = outboundTagged(parsedConfig(*outcome.value), "proxy");
        QCOMPARE(text(proxy.at("type")), QStringLiteral("vmess"));
        QCOMPARE(text(proxy.at("server")), node.domain);
        QCOMPARE(text(proxy.at("transport").at("headers").at("Host")), node.domain);
        QCOMPARE(text(proxy.at("transport").at("path")), QStringLiteral("/ws-ab12"));
        QCOMPARE(proxy.at("server_port").get<qint64>(), qint64(8080));
        QCOMPARE(text(proxy.at("uuid")), QStringLiteral("0d3e-vmess-uuid"));
        QVERIFY(!outcome.value->contains(QLatin1String("192.0.2.77")));
    }

    void wireguardConfigTakesTheParsedText()
    {
        PanelFixture world;
        const Node node = wireguardNode(world);
        const auto outcome = finish(WireguardService::getWireguardConfigJson(node.ip));
        VERIFY_SUCCEEDED(outcome);

        const QString name = WireguardService::getUsernameWithPlatform();
        const Json *account = world.panel.state().protocolAccount(QStringLiteral("wireguard"), node.ip, name);
        QVERIFY(account);
        const QString ini = text(account->at("config"));
        const Json proxy = outboundTagged(parsedConfig(*outcome.value), "proxy");
        QCOMPARE(text(proxy.at("type")), QStringLiteral("wireguard"));
        QCOMPARE(text(proxy.at("server")), node.ip);
        QCOMPARE(proxy.at("server_port").get<qint64>(), qint64(51820));
        QCOMPARE(text(proxy.at("private_key")), iniValue(ini, QStringLiteral("PrivateKey")));
        QCOMPARE(text(proxy.at("peer_public_key")), world.panel.state().nodePublicKey(node.ip));
        // The panel holds a preshared key for the peer: without it no handshake completes.
        QVERIFY(!iniValue(ini, QStringLiteral("PresharedKey")).isEmpty());
        QCOMPARE(text(proxy.at("pre_shared_key")), iniValue(ini, QStringLiteral("PresharedKey")));
        QCOMPARE(QString::fromStdString(proxy.at("local_address").dump()),
                 QString::fromStdString(Json::array({iniValue(ini, QStringLiteral("Address")).toStdString()}).dump()));
    }

    void brokenWireguardTextFailsTheAttempt()
    {
        PanelFixture world;
        world.preferences->setString(QStringLiteral("name"), QStringLiteral("tester"));
        const Node node = wireguardNode(world);
        world.panel.state().setProtocolAccount(
            QStringLiteral("wireguard"), node.ip, clientName,
            Json{{"config", "[Interface]\nPrivateKey oPrivateMaterial0000000000000000000000000000\n"},
                 {"ip", "10.8.0.9"}, {"name", "tester_windows"}, {"qr_code", ""}});

        const auto outcome = finish(WireguardService::getWireguardConfigJson(node.ip));
        VERIFY_FAILED_WITH(outcome, "WireGuard configuration: the PrivateKey line has no value");
    }

    void adBlockingFollowsThePreference_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<bool>("adBlock");
        QTest::newRow("vless, on") << "vless" << true;
        QTest::newRow("vless, off") << "vless" << false;
        QTest::newRow("vmess, on") << "vmess" << true;
        QTest::newRow("wireguard, on") << "wireguard" << true;
        QTest::newRow("wireguard, off") << "wireguard" << false;
    }

    void adBlockingFollowsThePreference()
    {
        QFETCH(QString, protocol);
        QFETCH(bool, adBlock);
        PanelFixture world;
        world.preferences->setBool(QStringLiteral("adBlockerEnabled"), adBlock);
        QCOMPARE(VlessService::isAdblockEnabled(), adBlock);

        Outcome<QString> outcome;
        if (protocol == QLatin1String("vless"))
            outcome = finish(VlessService::getVlessConfigJson(std::nullopt, vlessNode(world).ip));
        else if (protocol == QLatin1String("vmess"))
            outcome = finish(VmessService::getVmessConfigJson(vlessNode(world).domain, std::nullopt, vlessNode(world).ip));
        else
            outcome = finish(WireguardService::getWireguardConfigJson(wireguardNode(world).ip));
        VERIFY_SUCCEEDED(outcome);
        const QString resolver = text(parsedConfig(*outcome.value).at("dns").at("servers").at(0).at("address"));
        QCOMPARE(resolver == Settings::instance().adblockResolverUrl, adBlock);
    }

    void adBlockingFallsBackToTheDnsProtectionSwitch_data()
    {
        // -1: the key is not stored.
        QTest::addColumn<int>("adBlocker");
        QTest::addColumn<int>("dnsProtection");
        QTest::addColumn<bool>("expected");
        QTest::newRow("nothing stored: on") << -1 << -1 << true;
        QTest::newRow("switch off") << -1 << 0 << false;
        QTest::newRow("switch on") << -1 << 1 << true;
        QTest::newRow("ad blocker off wins over switch on") << 0 << 1 << false;
        QTest::newRow("ad blocker on wins over switch off") << 1 << 0 << true;
    }

    void adBlockingFallsBackToTheDnsProtectionSwitch()
    {
        QFETCH(int, adBlocker);
        QFETCH(int, dnsProtection);
        QFETCH(bool, expected);
        PanelFixture world;
        if (adBlocker >= 0)
            world.preferences->setBool(QStringLiteral("adBlockerEnabled"), adBlocker == 1);
        if (dnsProtection >= 0)
            world.preferences->setBool(QStringLiteral("dnsLeakProtection"), dnsProtection == 1);
        QCOMPARE(VlessService::isAdblockEnabled(), expected);

        const auto outcome = finish(VlessService::getVlessConfigJson(std::nullopt, vlessNode(world).ip));
        VERIFY_SUCCEEDED(outcome);
        const QString resolver = text(parsedConfig(*outcome.value).at("dns").at("servers").at(0).at("address"));
        QCOMPARE(resolver == Settings::instance().adblockResolverUrl, expected);
    }

    void residentialProxyReachesTheConfiguration_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QByteArray>("innerTag");
        QTest::newRow("vless") << "vless" << QByteArray("vless-outbound");
        QTest::newRow("vmess") << "vmess" << QByteArray("vmess-outbound");
    }

    void residentialProxyReachesTheConfiguration()
    {
        QFETCH(QString, protocol);
        QFETCH(QByteArray, innerTag);
        PanelFixture world;
        ResidentialIp residential;
        residential.id = 3;
        residential.ip = QStringLiteral("192.0.2.13");
        residential.port = QStringLiteral("8083");
        residential.username = QStringLiteral("dzres-3");
        residential.password = QStringLiteral("proxy-password-3");
        const Node node = vlessNode(world);

        const auto outcome = protocol == QLatin1String("vless")
            ? finish(VlessService::getVlessConfigJson(residential, node.ip))
            : finish(VmessService::getVmessConfigJson(node.domain, residential, node.ip));
        VERIFY_SUCCEEDED(outcome);
        const Json config = parsedConfig(*outcome.value);
        const Json proxy = outboundTagged(config, "HTTP-Proxy");
        QCOMPARE(text(proxy.at("server")), residential.ip);
        QCOMPARE(proxy.at("server_port").get<qint64>(), qint64(8083));
        QCOMPARE(text(proxy.at("password")), residential.password);
        QVERIFY(!outboundTagged(config, innerTag.toStdString()).is_null());
    }

    void logNeverSeesACredential()
    {
        PanelFixture world;
        LogCapture log;
        const Node singboxNode = vlessNode(world);
        const Node tunnelNode = wireguardNode(world);
        OpenVpnService::setNodeServicePort(world.panel.nodeServicePort());

        const auto vless = finish(VlessService::getVlessConfigJson(std::nullopt, singboxNode.ip));
        const auto vmess = finish(VmessService::getVmessConfigJson(singboxNode.domain, std::nullopt, singboxNode.ip));
        const auto wireguard = finish(WireguardService::getWireguardConfigJson(tunnelNode.ip));
        const auto openvpn = finish(OpenVpnService::getUserConfig(tunnelNode.ip));
        const auto deleted = finish(OpenVpnService::deleteUser(OpenVpnService::managementBaseUrl(QStringLiteral("127.0.0.1"))));
        OpenVpnService::setNodeServicePort(5000);
        VERIFY_SUCCEEDED(vless);
        VERIFY_SUCCEEDED(vmess);
        VERIFY_SUCCEEDED(wireguard);
        VERIFY_SUCCEEDED(openvpn);
        VERIFY_SUCCEEDED(deleted);

        // A record member of the wrong type names the member, not its value.
        world.panel.faults().always("POST", QStringLiteral("vpn/get-vless"),
                                    Fault::answer(200, "{\"data\":{\"uuid\":[\"0b9a-leaked-uuid\"]}}"));
        const auto failed = finish(VlessService::getVlessConfigJson(std::nullopt, singboxNode.ip));
        QVERIFY(failed.error.has_value());
        QVERIFY(!failed.error->contains(QLatin1String("0b9a-leaked-uuid")));

        const QString name = VlessService::getUsername();
        const QString wireguardIni =
            text(world.panel.state().protocolAccount(QStringLiteral("wireguard"), tunnelNode.ip, name)->at("config"));
        const QStringList secrets = {
            text(world.panel.state().protocolAccount(QStringLiteral("vless"), singboxNode.ip, name)->at("uuid")),
            text(world.panel.state().protocolAccount(QStringLiteral("vmess"), singboxNode.ip, name)->at("uuid")),
            iniValue(wireguardIni, QStringLiteral("PrivateKey")),
            openvpn.value->password,
            openvpn.value->config,
            *vless.value,
            *vmess.value,
            *wireguard.value,
        };
        for (qsizetype index = 0; index < secrets.size(); ++index) {
            QVERIFY(secrets[index].size() >= 16);
            QVERIFY2(!log.mentions(secrets[index]), qPrintable(QStringLiteral("secret #%1 was logged").arg(index)));
        }
        QVERIFY(!log.mentions(QLatin1String("0b9a-leaked-uuid")));
    }
};

QTEST_GUILESS_MAIN(TestProvisioningConfigs)
#include "test_provisioning_configs.moc"
