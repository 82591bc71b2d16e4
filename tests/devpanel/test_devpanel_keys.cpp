// The development panel's keys are real X25519 key pairs: every public key
// it answers is the public half of a private key it keeps (recomputed here
// with libsodium), in the text form its reader takes, one per node and per
// WireGuard account; they outlive a restart over the state file. Its VMess
// answer says what the client sends: a WebSocket without TLS.

#include "dev_panel.h"
#include "key_checks.h"
#include "key_pairs.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace duvuzero::devpanel;
using namespace duvuzero::devpanel::key_checks;

namespace keys_test {

// POSTs a provisioning body with the API token; the answer's "data", null when there is none.
Json provision(DevPanel &panel, const QString &path, const QString &ip, const QString &client,
               Json body = Json::object())
{
    static QNetworkAccessManager network;
    QNetworkRequest request(QUrl(panel.baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-API-Token", panel.options().apiToken.toUtf8());
    body["ip"] = ip.toStdString();
    body["client_name"] = client.toStdString();
    QNetworkReply *reply = network.post(request, QByteArray::fromStdString(body.dump()));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    const Json answer = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    return answer.is_object() && answer.value("success", false) && answer.contains("data") ? answer["data"] : Json();
}

QString member(const Json &object, const char *key)
{
    return object.is_object() && object.contains(key) && object[key].is_string()
               ? QString::fromStdString(object[key].get<std::string>())
               : QString();
}

QString urlQueryValue(const QString &url, const QString &name)
{
    return QUrlQuery(QUrl(url).query()).queryItemValue(name);
}

Json vmessLink(const QString &url)
{
    const QByteArray encoded = url.mid(int(qstrlen("vmess://"))).toLatin1();
    const QByteArray decoded = QByteArray::fromBase64(encoded);
    return Json::parse(decoded.constBegin(), decoded.constEnd(), nullptr, false);
}

class TestDevPanelKeys : public QObject {
    Q_OBJECT

private slots:
    // RFC 7748, section 6.1: Alice's and Bob's key pairs.
    void publicHalfIsX25519_data()
    {
        QTest::addColumn<QByteArray>("privateKey");
        QTest::addColumn<QByteArray>("publicKey");
        QTest::newRow("Alice")
            << QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a")
            << QByteArray::fromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
        QTest::newRow("Bob") << QByteArray::fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb")
                             << QByteArray::fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    }

    void publicHalfIsX25519()
    {
        QFETCH(QByteArray, privateKey);
        QFETCH(QByteArray, publicKey);
        QCOMPARE(publicKeyOf(privateKey).toHex(), publicKey.toHex());
        QVERIFY(publicKeyOf(privateKey.left(31)).isEmpty());
    }

    void freshPairsAreClampedAndDistinct()
    {
        QSet<QByteArray> seen;
        for (int i = 0; i < 16; ++i) {
            const KeyPair pair = newKeyPair();
            QCOMPARE(pair.privateKey.size(), 32);
            // As wg genkey makes them.
            QCOMPARE(static_cast<unsigned char>(pair.privateKey[0]) & 7, 0);
            QCOMPARE(static_cast<unsigned char>(pair.privateKey[31]) & 0xc0, 0x40);
            QCOMPARE(pair.publicKey.toHex(), x25519Public(pair.privateKey).toHex());
            seen.insert(pair.privateKey);
            seen.insert(pair.publicKey);
        }
        QCOMPARE(seen.size(), 32);
    }

    void keyTextsReadBackOnlyInTheirOwnForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wireguard");  // else REALITY
        QTest::addColumn<bool>("accepted");
        // 0xfb 0xff ... : both alphabets differ on it.
        const QByteArray key = QByteArray::fromHex("fbff") + QByteArray(30, '\x3e');
        const QString standard = QString::fromLatin1(key.toBase64());
        const QString urlSafe =
            QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QTest::newRow("wireguard text") << standard << true << true;
        QTest::newRow("reality text") << urlSafe << false << true;
        QTest::newRow("wireguard text read as reality") << standard << false << false;
        QTest::newRow("reality text read as wireguard") << urlSafe << true << false;
        QTest::newRow("wireguard text without padding") << standard.chopped(1) << true << false;
        QTest::newRow("reality text with padding") << urlSafe + QLatin1Char('=') << false << false;
        QTest::newRow("31 bytes") << QString::fromLatin1(key.left(31).toBase64()) << true << false;
        QTest::newRow("33 bytes") << QString::fromLatin1((key + 'x').toBase64()) << true << false;
        QTest::newRow("stray character") << standard.left(20) + QLatin1Char('*') + standard.mid(21) << true << false;
        QTest::newRow("empty") << QString() << true << false;
    }

    void keyTextsReadBackOnlyInTheirOwnForm()
    {
        QFETCH(QString, text);
        QFETCH(bool, wireguard);
        QFETCH(bool, accepted);
        const QByteArray read = wireguard ? keyFromWireguardText(text) : keyFromRealityText(text);
        QCOMPARE(read.isEmpty(), !accepted);
        if (accepted)
            QCOMPARE(wireguard ? wireguardKeyText(read) : realityKeyText(read), text);
    }

    // Two nodes, two clients each: per node one REALITY key for all its
    // accounts, the public half of the node's kept private key.
    void realityKeysArePublicHalvesOfTheNodes()
    {
        DevPanel panel;
        QVERIFY(panel.start() != 0);
        QSet<QString> nodeKeys;
        for (const QString &node : {QStringLiteral("198.51.100.1"), QStringLiteral("198.51.100.3")}) {
            QString nodeKey;
            for (const QString &client : {QStringLiteral("user_a_windows"), QStringLiteral("user_b_windows")}) {
                const Json account = provision(panel, QStringLiteral("vpn/register-vless"), node, client);
                const QString publicKey = member(account, "public_key");
                QVERIFY2(isRealityKeyText(publicKey), qPrintable(publicKey));
                QCOMPARE(urlQueryValue(member(account, "vless_url"), QStringLiteral("pbk")), publicKey);
                const NodeSecrets *secrets = panel.state().nodeSecrets(node);
                QVERIFY(secrets);
                QCOMPARE(realityKeyBytes(publicKey).toHex(), x25519Public(secrets->realityPrivateKey).toHex());
                if (nodeKey.isEmpty())
                    nodeKey = publicKey;
                QCOMPARE(publicKey, nodeKey);
                // A VLESS node serves no WireGuard: no key made for it.
                QVERIFY(secrets->wireguardPrivateKey.isEmpty());
            }
            nodeKeys.insert(nodeKey);
        }
        QCOMPARE(nodeKeys.size(), 2);
    }

    // Per account its own key pair, the private half in its text; the peer
    // key is the public half of the node's kept WireGuard key.
    void wireguardKeysArePairs()
    {
        DevPanel panel;
        QVERIFY(panel.start() != 0);
        QSet<QString> keys;
        QSet<QString> nodeKeys;
        for (const QString &node : {QStringLiteral("203.0.113.1"), QStringLiteral("203.0.113.3")}) {
            for (const QString &client : {QStringLiteral("user_a_windows"), QStringLiteral("user_b_windows")}) {
                const QString config =
                    member(provision(panel, QStringLiteral("vpn/register-wireguard"), node, client), "config");
                const QString privateKey = wireguardValue(config, QStringLiteral("PrivateKey"));
                const QString peerKey = wireguardValue(config, QStringLiteral("PublicKey"));
                const QString presharedKey = wireguardValue(config, QStringLiteral("PresharedKey"));
                for (const QString &key : {privateKey, peerKey, presharedKey})
                    QVERIFY2(isWireguardKeyText(key), qPrintable(key));
                const NodeSecrets *secrets = panel.state().nodeSecrets(node);
                QVERIFY(secrets);
                QCOMPARE(wireguardKeyBytes(peerKey).toHex(), x25519Public(secrets->wireguardPrivateKey).toHex());
                QCOMPARE(peerKey, panel.state().nodePublicKey(node));
                QVERIFY(secrets->realityPrivateKey.isEmpty());
                keys.insert(privateKey);
                keys.insert(wireguardKeyText(x25519Public(wireguardKeyBytes(privateKey))));
                keys.insert(presharedKey);
                nodeKeys.insert(peerKey);
            }
        }
        // Four accounts: four private keys, four public halves, four preshared keys, all different.
        QCOMPARE(keys.size(), 12);
        QCOMPARE(nodeKeys.size(), 2);
        QVERIFY(!keys.intersects(nodeKeys));
    }

    void vmessAnswerSaysWebSocketWithoutTls()
    {
        DevPanel panel;
        QVERIFY(panel.start() != 0);
        const QString node = QStringLiteral("198.51.100.1");
        const QString domain = panel.state().nodeDomain(node);
        QVERIFY(!domain.isEmpty());
        QString nodePath;
        for (const QString &client : {QStringLiteral("user_a_windows"), QStringLiteral("user_b_windows")}) {
            const Json account = provision(panel, QStringLiteral("vpn/register-vmess"), node, client);
            const Json link = vmessLink(member(account, "vmess_url"));
            QVERIFY2(link.is_object(), account.dump().c_str());
            // The client sends VMess bare over the WebSocket: no TLS in the link.
            QCOMPARE(member(link, "tls"), QString());
            QCOMPARE(member(link, "net"), QStringLiteral("ws"));
            QCOMPARE(member(link, "path"), member(account, "path"));
            QCOMPARE(member(link, "host"), domain);
            QCOMPARE(member(link, "add"), domain);
            QCOMPARE(member(link, "port"), QString::number(account["port"].get<int>()));
            QCOMPARE(member(link, "id"), member(account, "uuid"));
            QCOMPARE(member(link, "aid"), QStringLiteral("0"));
            QCOMPARE(member(link, "scy"), QStringLiteral("aes-128-gcm"));
            // One WebSocket path per node, so one inbound serves all its accounts.
            QVERIFY(member(account, "path").startsWith(QStringLiteral("/ws-")));
            if (nodePath.isEmpty())
                nodePath = member(account, "path");
            QCOMPARE(member(account, "path"), nodePath);
        }
        QCOMPARE(panel.state().nodeSecrets(node)->vmessPath, nodePath);
    }

    void keysAndAccountsOutliveARestart()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("state.json"));
        Json vless;
        Json vmess;
        Json wireguard;
        NodeSecrets vlessNode;
        NodeSecrets wireguardNode;
        {
            DevPanel panel;
            QString error;
            QVERIFY2(panel.keepAccountsIn(file, &error), qPrintable(error));
            QVERIFY(panel.start() != 0);
            vless = provision(panel, QStringLiteral("vpn/register-vless"), QStringLiteral("198.51.100.1"),
                              QStringLiteral("user_a_windows"));
            vmess = provision(panel, QStringLiteral("vpn/register-vmess"), QStringLiteral("198.51.100.1"),
                              QStringLiteral("user_a_windows"));
            wireguard = provision(panel, QStringLiteral("vpn/register-wireguard"), QStringLiteral("203.0.113.1"),
                                  QStringLiteral("user_a_windows"));
            QVERIFY(vless.is_object() && vmess.is_object() && wireguard.is_object());
            provision(panel, QStringLiteral("vpn/register-openvpn"), QStringLiteral("203.0.113.2"),
                      QStringLiteral("user_a_windows"), Json{{"password", "0f5c6b2e-3f5d-4a59-9a7d-2d1b5e0c9a11"}});
            QVERIFY(panel.state().protocolAccount(QStringLiteral("openvpn"), QStringLiteral("203.0.113.2"),
                                                  QStringLiteral("user_a_windows")));
            const NodeSecrets *vlessSecrets = panel.state().nodeSecrets(QStringLiteral("198.51.100.1"));
            const NodeSecrets *wireguardSecrets = panel.state().nodeSecrets(QStringLiteral("203.0.113.1"));
            QVERIFY(vlessSecrets && wireguardSecrets);
            vlessNode = *vlessSecrets;
            wireguardNode = *wireguardSecrets;
        }
        // Private keys inside: for the owner only.
        QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        DevPanel again;
        QString error;
        QVERIFY2(again.keepAccountsIn(file, &error), qPrintable(error));
        QVERIFY(again.start() != 0);
        QCOMPARE(provision(again, QStringLiteral("vpn/get-vless"), QStringLiteral("198.51.100.1"),
                           QStringLiteral("user_a_windows"))
                     .dump(),
                 vless.dump());
        QCOMPARE(provision(again, QStringLiteral("vpn/get-vmess"), QStringLiteral("198.51.100.1"),
                           QStringLiteral("user_a_windows"))
                     .dump(),
                 vmess.dump());
        QCOMPARE(provision(again, QStringLiteral("vpn/get-wireguard"), QStringLiteral("203.0.113.1"),
                           QStringLiteral("user_a_windows"))
                     .dump(),
                 wireguard.dump());
        const NodeSecrets *vlessKept = again.state().nodeSecrets(QStringLiteral("198.51.100.1"));
        const NodeSecrets *wireguardKept = again.state().nodeSecrets(QStringLiteral("203.0.113.1"));
        QVERIFY(vlessKept && wireguardKept);
        QCOMPARE(vlessKept->realityPrivateKey.toHex(), vlessNode.realityPrivateKey.toHex());
        QCOMPARE(vlessKept->vmessPath, vlessNode.vmessPath);
        QCOMPARE(wireguardKept->wireguardPrivateKey.toHex(), wireguardNode.wireguardPrivateKey.toHex());
        // OpenVPN profiles carry the CA of the process that made them: registered again.
        QVERIFY(!again.state().protocolAccount(QStringLiteral("openvpn"), QStringLiteral("203.0.113.2"),
                                               QStringLiteral("user_a_windows")));
        // A new account on a kept node gets the kept node's keys.
        const Json next = provision(again, QStringLiteral("vpn/register-vless"), QStringLiteral("198.51.100.1"),
                                    QStringLiteral("user_b_windows"));
        QCOMPARE(member(next, "public_key"), member(vless, "public_key"));
        QVERIFY(member(next, "uuid") != member(vless, "uuid"));
    }
};

}  // namespace keys_test

QTEST_GUILESS_MAIN(keys_test::TestDevPanelKeys)
#include "test_devpanel_keys.moc"
