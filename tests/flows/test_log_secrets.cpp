// Secrets in failing provisioning answers stay out of the log: the connect
// flows log the failure of every endpoint, quoting the panel's answer, and
// an answer may carry a WireGuard configuration, an OpenVPN profile or the
// password the request sent. The whole log of each connect is scanned.
#include "core/debug_log.h"
#include "openvpn_flow_support.h"
#include "provisioning/openvpn/openvpn_service.h"
#include "test_singbox_support.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using devpanel::Fault;

namespace {

const QString wireguardKey = QStringLiteral("yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=");
const QString presharedKey = QStringLiteral("FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=");
const QString staticKeyLine = QStringLiteral("6acef03f62675b4b1bbd03e53b187727");
const QString privateKeyLine = QStringLiteral("MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7");
const QString accountUuid = QStringLiteral("5f0c2a3e-9d1b-4c6e-8a7f-2b3c4d5e6f70");
const QString openVpnPassword = QStringLiteral("pw-6c1e9b2f-echoed");

QString wireguardConfig()
{
    return QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.7.0.2/32\n\n[Peer]\nPublicKey = "
                          "bmXOC+F1FxEMF9dyiK2H5/1SUtzH0JuVo51h2wPfgyo=\nPresharedKey = %2\nEndpoint = 192.0.2.1:51820\n")
        .arg(wireguardKey, presharedKey);
}

QString openVpnProfile()
{
    return QStringLiteral("client\ndev tun\nremote 192.0.2.1 1194\n<key>\n-----BEGIN PRIVATE KEY-----\n%1\n"
                          "-----END PRIVATE KEY-----\n</key>\n<tls-crypt>\n-----BEGIN OpenVPN Static key V1-----\n%2\n"
                          "-----END OpenVPN Static key V1-----\n</tls-crypt>\n")
        .arg(privateKeyLine, staticKeyLine);
}

QByteArray jsonText(const Json &json)
{
    return QByteArray::fromStdString(json.dump());
}

// Runs one connect of `protocol` against the panel, whose answers to
// `path` are `fault`, and hands back every line it logged.
QStringList logOfFailingConnect(Protocols protocol, const QString &path, const Fault &fault)
{
    LogCapture log;
    PanelFixture world;
    world.signInAsGuest();
    world.preferences->setString(QStringLiteral("password"), openVpnPassword);
    world.panel.faults().always("POST", path, fault);
    if (protocol == Protocols::openvpn) {
        const QString node = QStringLiteral("127.0.0.1");
        makePanelNode(world.panel, node);
        OpenVpnService::setNodeServicePort(world.panel.nodeServicePort());
        FlowProvider vpn;
        vpn.servers = catalogueWith({endpointAt(node, QStringLiteral("Primary"))});
        QObject view;
        const auto run = start(vpn.connectOpenVpn(ViewRef(&view)));
        const bool ended = drive(world.clock, [&] { return run->finished; }, 60s);
        OpenVpnService::setNodeServicePort(5000);
        if (!ended || run->result)
            QTest::qFail("the OpenVPN connect did not fail", __FILE__, __LINE__);
    } else {
        RecordingSingbox facade;
        SingboxFlowProvider vpn(facade);
        vpn.protocol = protocol;
        if (!fetchCatalogue(world, vpn))
            QTest::qFail("the catalogue did not arrive", __FILE__, __LINE__);
        QObject view;
        if (!finish(world, vpn.connectVmessVlessWireGuard(ViewRef(&view))) || facade.calls.contains("connect"))
            QTest::qFail("the sing-box connect did not fail", __FILE__, __LINE__);
    }
    return log.lines();
}

} // namespace

class TestLogSecrets : public QObject {
    Q_OBJECT

private slots:
    void failingAnswersLeaveNoSecretInTheLog_data()
    {
        QTest::addColumn<Protocols>("protocol");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        // The line of the endpoint's failure, which quotes the answer.
        QTest::addColumn<QString>("failureLine");
        QTest::addColumn<QStringList>("secrets");

        const QByteArray json = "application/json";
        const QString wireguardFailure = QStringLiteral("Error getting client config: Failed to get client config: 500 - ");
        QTest::newRow("WireGuard configuration in the answer's members")
            << Protocols::wireguard << "vpn/get-wireguard" << 500
            << jsonText(Json{{"message", "Server Error"},
                             {"data", Json{{"config", wireguardConfig().toStdString()},
                                           {"qr_code", "data:image/png;base64,iVBORw0KGgoQRSECRET"},
                                           {"privateKey", wireguardKey.toStdString()},
                                           {"ip", "10.7.0.2"}}}})
            << json << wireguardFailure << QStringList{wireguardKey, presharedKey, QStringLiteral("QRSECRET")};
        QTest::newRow("WireGuard configuration under another member")
            << Protocols::wireguard << "vpn/get-wireguard" << 500
            << jsonText(Json{{"message", "Server Error"}, {"debug", {wireguardConfig().toStdString()}}}) << json
            << wireguardFailure << QStringList{wireguardKey, presharedKey};
        QTest::newRow("WireGuard configuration as a text answer")
            << Protocols::wireguard << "vpn/get-wireguard" << 502 << wireguardConfig().toUtf8()
            << QByteArray("text/plain") << QStringLiteral("Error getting client config: Failed to get client config: 502 - ")
            << QStringList{wireguardKey, presharedKey};
        QTest::newRow("OpenVPN profile as the answer's data")
            << Protocols::openvpn << "vpn/get-openvpn" << 500
            << jsonText(Json{{"message", "Server Error"}, {"data", openVpnProfile().toStdString()}}) << json
            << QStringLiteral("Error getting user config: Failed to get user config: 500 - ")
            << QStringList{privateKeyLine, staticKeyLine};
        QTest::newRow("OpenVPN profile and password echoed in members")
            << Protocols::openvpn << "vpn/register-openvpn" << 500
            << jsonText(Json{{"message", "exists"},
                             {"profile", openVpnProfile().toStdString()},
                             {"request", Json{{"password", openVpnPassword.toStdString()}}}})
            << json << QStringLiteral("Error adding user: Failed to add user: 500 - ")
            << QStringList{privateKeyLine, staticKeyLine, openVpnPassword};
        QTest::newRow("password echoed in a text answer")
            << Protocols::openvpn << "vpn/register-openvpn" << 409
            << QStringLiteral("client tester_windows with password %1 exists").arg(openVpnPassword).toUtf8()
            << QByteArray("text/plain") << QStringLiteral("Error adding user: Failed to add user: 409 - ")
            << QStringList{openVpnPassword};
        QTest::newRow("VLESS account in the answer")
            << Protocols::vless << "vpn/get-vless" << 500
            << jsonText(Json{{"data", Json{{"uuid", accountUuid.toStdString()},
                                           {"vless_url", ("vless://" + accountUuid + "@192.0.2.1:443").toStdString()}}}})
            << json << QStringLiteral("Error fetching user config: Failed to fetch user config: 500") << QStringList{accountUuid};
    }

    void failingAnswersLeaveNoSecretInTheLog()
    {
        QFETCH(Protocols, protocol);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, failureLine);
        QFETCH(QStringList, secrets);

        const QStringList lines = logOfFailingConnect(protocol, path, Fault::answer(status, body, contentType));
        QVERIFY(!QTest::currentTestFailed());
        // The failure was logged, with the answer in it.
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(failureLine); }),
                 qPrintable(lines.join(u'\n')));
        for (const QString &line : lines) {
            for (const QString &secret : secrets)
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }
};

QTEST_GUILESS_MAIN(TestLogSecrets)
#include "test_log_secrets.moc"
