// Reading the WireGuard INI text the panel delivers.
#include "provisioning/provisioning_error.h"
#include "provisioning/wireguard/wireguard_service.h"

#include <QTest>

using namespace duvuzero;

namespace {

const QString clientKey = QStringLiteral("aGVsbG8td2lyZWd1YXJkLXByaXZhdGUta2V5LTAwMDE=");
const QString peerKey = QStringLiteral("cGVlci1wdWJsaWMta2V5LW9mLXRoZS1ub2RlLTAwMDI=");
const QString sharedKey = QStringLiteral("c2hhcmVkLXNlY3JldC1ub3QtYS1wZWVyLWtleS0wMDM=");

QString panelText(const QString &endpointLine)
{
    return QStringLiteral("[Interface]\n"
                          "PrivateKey = %1\n"
                          "Address = 10.8.0.2/32\n"
                          "DNS = 1.1.1.1\n"
                          "\n"
                          "[Peer]\n"
                          "PublicKey = %2\n"
                          "PresharedKey = %3\n"
                          "AllowedIPs = 0.0.0.0/0, ::/0\n"
                          "%4\n"
                          "PersistentKeepalive = 25\n")
        .arg(clientKey, peerKey, sharedKey, endpointLine);
}

} // namespace

class TestWireguardIni : public QObject {
    Q_OBJECT

private slots:
    void readsValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("privateKey");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("publicKey");
        QTest::addColumn<QString>("peerAddress");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("presharedKey");

        QTest::newRow("panel text") << panelText(QStringLiteral("Endpoint = 203.0.113.7:51821")) << clientKey
                                    << "10.8.0.2/32" << peerKey << "203.0.113.7" << qint64(51821) << sharedKey;
        QTest::newRow("endpoint port not a number")
            << panelText(QStringLiteral("Endpoint = vpn.example.test:http")) << clientKey << "10.8.0.2/32" << peerKey
            << "vpn.example.test" << qint64(51820) << sharedKey;
        QTest::newRow("endpoint parts trimmed")
            << panelText(QStringLiteral("Endpoint =  node.example.test : 4500 ")) << clientKey << "10.8.0.2/32"
            << peerKey << "node.example.test" << qint64(4500) << sharedKey;
        QTest::newRow("endpoint port is the part before a second colon")
            << panelText(QStringLiteral("Endpoint = 203.0.113.9:5555:1")) << clientKey << "10.8.0.2/32" << peerKey
            << "203.0.113.9" << qint64(5555) << sharedKey;
        QTest::newRow("endpoint without colon changes nothing")
            << panelText(QStringLiteral("Endpoint = 203.0.113.7")) << clientKey << "10.8.0.2/32" << peerKey << ""
            << qint64(443) << sharedKey;
        QTest::newRow("no endpoint line") << panelText(QString()) << clientKey << "10.8.0.2/32" << peerKey << ""
                                          << qint64(443) << sharedKey;
        QTest::newRow("key without spaces around =")
            << QStringLiteral("PrivateKey=%1\nPublicKey=%2").arg(clientKey, peerKey) << clientKey << "" << peerKey
            << "" << qint64(443) << QString();
        QTest::newRow("no key lines") << QStringLiteral("[Interface]\nAddress = 10.0.0.5/24") << "=" << "10.0.0.5/24"
                                      << "=" << "" << qint64(443) << QString();
        QTest::newRow("two addresses stay one text")
            << QStringLiteral("Address = 10.8.0.2/32, fd00::2/128") << "=" << "10.8.0.2/32, fd00::2/128" << "=" << ""
            << qint64(443) << QString();
        QTest::newRow("CRLF line ends and indentation")
            << QStringLiteral("[Interface]\r\n  PrivateKey = %1\r\n\tAddress = 10.8.0.3/32\r\n[Peer]\r\nPublicKey = "
                              "%2\r\nEndpoint = 198.51.100.4:51820\r\n")
                   .arg(clientKey, peerKey)
            << clientKey << "10.8.0.3/32" << peerKey << "198.51.100.4" << qint64(51820) << QString();
        QTest::newRow("keys are case-sensitive")
            << QStringLiteral("privatekey = %1\nADDRESS = 10.0.0.1/32\nendpoint = 1.2.3.4:1").arg(clientKey) << "="
            << "" << "=" << "" << qint64(443) << QString();
        QTest::newRow("the later line wins")
            << QStringLiteral("PrivateKey = first\nPrivateKey = second=\nAddress = a\nAddress = b") << "second="
            << "b" << "=" << "" << qint64(443) << QString();
        QTest::newRow("the peer's other lines fill no other field")
            << QStringLiteral("PresharedKey = abc=\nAllowedIPs = 0.0.0.0/0\nPersistentKeepalive = 25") << "=" << ""
            << "=" << "" << qint64(443) << QStringLiteral("abc=");
        QTest::newRow("preshared key keeps all of its padding")
            << QStringLiteral("PresharedKey =  ab+/cd==  ") << "=" << "" << "=" << "" << qint64(443)
            << QStringLiteral("ab+/cd==");
        QTest::newRow("empty text") << QString() << "=" << "" << "=" << "" << qint64(443) << QString();
    }

    void readsValues()
    {
        QFETCH(QString, text);
        const ParsedWireguardConfig parsed = WireguardService::parseWireguardConfig(text);
        QTEST(parsed.privateKey, "privateKey");
        QTEST(parsed.address, "address");
        QTEST(parsed.publicKey, "publicKey");
        QTEST(parsed.peerAddress, "peerAddress");
        QTEST(parsed.port, "port");
        QTEST(parsed.presharedKey, "presharedKey");
    }

    void keyLineWithoutEqualsSignFails_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key");
        QTest::newRow("PrivateKey") << QStringLiteral("PrivateKey %1").arg(clientKey.chopped(1)) << "PrivateKey";
        QTest::newRow("Address") << QStringLiteral("Address 10.8.0.2/32") << "Address";
        QTest::newRow("DNS") << QStringLiteral("DNS 1.1.1.1") << "DNS";
        QTest::newRow("PublicKey") << QStringLiteral("PublicKey: %1").arg(peerKey.chopped(1)) << "PublicKey";
        QTest::newRow("PresharedKey") << QStringLiteral("PresharedKey %1").arg(sharedKey.chopped(1)) << "PresharedKey";
        QTest::newRow("Endpoint") << QStringLiteral("Endpoint 203.0.113.7:51820") << "Endpoint";
    }

    void keyLineWithoutEqualsSignFails()
    {
        QFETCH(QString, line);
        QFETCH(QString, key);
        const QString text = QStringLiteral("[Interface]\nAddress = 10.8.0.2/32\n%1\n").arg(line);
        try {
            WireguardService::parseWireguardConfig(text);
            QFAIL("a key line without '=' was accepted");
        } catch (const ProvisioningError &error) {
            QVERIFY2(error.message().contains(key), qPrintable(error.message()));
            // The line may carry key material; the error text never does.
            QVERIFY(!error.message().contains(clientKey.left(20)));
            QVERIFY(!error.message().contains(peerKey.left(20)));
            QVERIFY(!error.message().contains(sharedKey.left(20)));
        }
    }
};

QTEST_GUILESS_MAIN(TestWireguardIni)
#include "test_wireguard_ini.moc"
