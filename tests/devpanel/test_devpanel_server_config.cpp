// The devpanel program, run as a real child over a state file, serves a guest
// account and VLESS, VMess and WireGuard accounts through its HTTP API;
// `devpanel --print-server-config` then prints a sing-box server
// configuration that serves exactly those accounts: the same UUIDs, short
// ids, server name, ports, WebSocket path and WireGuard peers, and private
// keys whose public halves are the ones the answers gave. No private key
// ever reaches a log line, and the accounts outlive a restart.

#include "dev_panel.h"
#include "key_checks.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace duvuzero::devpanel;
using namespace duvuzero::devpanel::key_checks;

namespace server_config_test {

const QString devpanelProgram = QStringLiteral(DEVPANEL_PROGRAM);
constexpr int waitMs = 60000;

const QString vlessNode = QStringLiteral("198.51.100.1");
const QString otherVlessNode = QStringLiteral("198.51.100.3");
const QString wireguardNode = QStringLiteral("203.0.113.1");
const QString otherWireguardNode = QStringLiteral("203.0.113.3");
const QString clientA = QStringLiteral("user_0a0a0a0a_windows");
const QString clientB = QStringLiteral("user_0b0b0b0b_windows");

// A child's environment: its temporary files in `folder` (the OpenVPN CA
// folder of a killed panel goes with it), the build's default keys.
QProcessEnvironment childEnvironment(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), folder);
    environment.remove(QStringLiteral("DUVUZERO_APP_KEY"));
    environment.remove(QStringLiteral("DUVUZERO_API_TOKEN"));
    return environment;
}

struct Printed {
    int exitCode = -1;
    Json document;  // discarded when stdout is no JSON
    QString errors;
};

Printed printServerConfig(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(childEnvironment(folder));
    process.start(devpanelProgram, arguments);
    Printed printed;
    if (!process.waitForFinished(waitMs) || process.exitStatus() != QProcess::NormalExit)
        return printed;
    printed.exitCode = process.exitCode();
    const QByteArray out = process.readAllStandardOutput();
    printed.document = Json::parse(out.constBegin(), out.constEnd(), nullptr, false);
    printed.errors = QString::fromUtf8(process.readAllStandardError());
    return printed;
}

// A member of an object, null when there is none (a const Json's [] may not miss).
const Json &child(const Json &object, const char *key)
{
    static const Json none;
    if (!object.is_object())
        return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

QString text(const Json &object, const char *key)
{
    return object.is_object() && object.contains(key) && object[key].is_string()
               ? QString::fromStdString(object[key].get<std::string>())
               : QString();
}

QSet<QString> texts(const Json &array)
{
    QSet<QString> found;
    for (const Json &item : array)
        found.insert(item.is_string() ? QString::fromStdString(item.get<std::string>()) : QString());
    return found;
}

const Json *taggedIn(const Json &document, const char *section, const QString &tag)
{
    if (!document.is_object() || !document.contains(section))
        return nullptr;
    for (const Json &entry : document[section]) {
        if (text(entry, "tag") == tag)
            return &entry;
    }
    return nullptr;
}

// The sing-box document's own frame: what every printed configuration has.
bool isServerDocument(const Json &document, const char *servers)
{
    const Json &outbounds = child(document, "outbounds");
    return child(document, servers).is_array() && text(child(document, "route"), "final") == QStringLiteral("direct")
           && outbounds.is_array() && !outbounds.empty() && text(outbounds[0], "tag") == QStringLiteral("direct");
}

class TestDevPanelServerConfig : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _folder;
    QString _stateFile;
    QNetworkAccessManager _network;
    QProcess _panel;
    QByteArray _panelOutput;
    QString _baseUrl;
    QString _log;  // everything the serving programs wrote
    // Answers by protocol, node and client.
    std::map<std::tuple<QString, QString, QString>, Json> _answers;

    bool startPanel()
    {
        _panelOutput.clear();
        _panel.setProcessEnvironment(childEnvironment(_folder.path()));
        _panel.setProcessChannelMode(QProcess::MergedChannels);
        _panel.start(devpanelProgram,
                     {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--node-port"), QStringLiteral("0"),
                      QStringLiteral("--esim-port"), QStringLiteral("0"), QStringLiteral("--state-file"), _stateFile});
        // The first line is the base URL.
        const bool started = QTest::qWaitFor(
            [this] {
                _panelOutput += _panel.readAll();
                return _panelOutput.contains('\n') || _panel.state() == QProcess::NotRunning;
            },
            waitMs);
        _baseUrl = QString::fromUtf8(_panelOutput.left(_panelOutput.indexOf('\n')));
        return started && _baseUrl.startsWith(QStringLiteral("http://127.0.0.1:"));
    }

    bool stopPanel()
    {
        _panel.terminate();
        const bool stopped = _panel.waitForFinished(waitMs);
        _panelOutput += _panel.readAll();
        _log += QString::fromUtf8(_panelOutput);
        return stopped;
    }

    // A POST to the running panel; the answer's status and JSON.
    std::pair<int, Json> post(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers,
                              const QByteArray &body)
    {
        QNetworkRequest request(QUrl(_baseUrl + path));
        request.setTransferTimeout(waitMs);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = _network.post(request, body);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray bytes = reply->readAll();
        reply->deleteLater();
        return {status, Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false)};
    }

    std::pair<int, Json> provision(const QString &route, const QString &ip, const QString &client)
    {
        const Json body = {{"ip", ip.toStdString()}, {"client_name", client.toStdString()}};
        auto [status, answer] =
            post(QStringLiteral("vpn/") + route,
                 {{"Content-Type", "application/json"}, {"X-API-Token", defaultApiToken().toUtf8()}},
                 QByteArray::fromStdString(body.dump()));
        return {status, answer.is_object() && answer.contains("data") ? answer["data"] : Json()};
    }

    const Json &answer(const char *protocol, const QString &ip, const QString &client)
    {
        return _answers[{QString::fromLatin1(protocol), ip, client}];
    }

    // The nodes' private keys as the state file keeps them.
    QByteArray nodeKey(const QString &ip, const char *which) const
    {
        QFile file(_stateFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        const Json state = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        for (const Json &node : child(state, "nodes")) {
            if (text(node, "ip") == ip)
                return QByteArray::fromBase64(text(node, which).toLatin1());
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_folder.isValid());
        _stateFile = _folder.filePath(QStringLiteral("state.json"));
        QVERIFY2(startPanel(), _panelOutput.constData());
        const auto [guestStatus, guest] =
            post(QStringLiteral("guest/user/create"),
                 {{"x-app-key", defaultAppKey().toUtf8()}, {"Content-Type", "application/x-www-form-urlencoded"}},
                 "email=guest31%40guest.example");
        QCOMPARE(guestStatus, 201);
        QVERIFY(!text(child(guest, "user"), "app_account_token").isEmpty());
        const std::vector<std::tuple<const char *, QString, QString>> accounts = {
            {"vless", vlessNode, clientA},         {"vless", vlessNode, clientB},
            {"vless", otherVlessNode, clientA},    {"vmess", vlessNode, clientA},
            {"vmess", vlessNode, clientB},         {"wireguard", wireguardNode, clientA},
            {"wireguard", wireguardNode, clientB}, {"wireguard", otherWireguardNode, clientA}};
        for (const auto &[protocol, ip, client] : accounts) {
            const auto [status, data] = provision(QStringLiteral("register-") + QLatin1String(protocol), ip, client);
            QCOMPARE(status, 201);
            QVERIFY(data.is_object());
            _answers[{QString::fromLatin1(protocol), ip, client}] = data;
        }
        QVERIFY(stopPanel());
    }

    void vlessConfigServesTheIssuedAccounts()
    {
        const Printed printed =
            printServerConfig(_folder.path(), {QStringLiteral("--state-file"), _stateFile,
                                               QStringLiteral("--print-server-config"), QStringLiteral("vless")});
        QCOMPARE(printed.exitCode, 0);
        QVERIFY2(isServerDocument(printed.document, "inbounds"), qPrintable(printed.errors));
        QCOMPARE(child(printed.document, "inbounds").size(), size_t(2));
        for (const auto &[ip, clients] :
             {std::pair{vlessNode, QStringList{clientA, clientB}}, std::pair{otherVlessNode, QStringList{clientA}}}) {
            const Json *inbound = taggedIn(printed.document, "inbounds", QStringLiteral("vless-") + ip);
            QVERIFY2(inbound, qPrintable(ip));
            const Json &first = answer("vless", ip, clients.first());
            QCOMPARE(text(*inbound, "type"), QStringLiteral("vless"));
            QCOMPARE(text(*inbound, "listen"), ip);
            QCOMPARE(child(*inbound, "listen_port").get<int>(), child(first, "port").get<int>());
            QSet<QString> uuids;
            QSet<QString> shortIds;
            for (const QString &client : clients) {
                uuids.insert(text(answer("vless", ip, client), "uuid"));
                shortIds.insert(text(answer("vless", ip, client), "short_id"));
            }
            QSet<QString> served;
            for (const Json &user : child(*inbound, "users")) {
                served.insert(text(user, "uuid"));
                QCOMPARE(text(user, "flow"), QStringLiteral("xtls-rprx-vision"));
            }
            QCOMPARE(served, uuids);
            const Json &tls = child(*inbound, "tls");
            QCOMPARE(text(tls, "server_name"), text(first, "sni"));
            const Json &reality = child(tls, "reality");
            QVERIFY(reality.value("enabled", false));
            QCOMPARE(text(child(reality, "handshake"), "server"), text(first, "sni"));
            QCOMPARE(texts(child(reality, "short_id")), shortIds);
            // The server's private key is the one whose public half the client was given.
            const QString privateKey = text(reality, "private_key");
            QVERIFY2(isRealityKeyText(privateKey), qPrintable(privateKey));
            QCOMPARE(x25519Public(realityKeyBytes(privateKey)).toHex(),
                     realityKeyBytes(text(first, "public_key")).toHex());
            QCOMPARE(realityKeyBytes(privateKey).toHex(), nodeKey(ip, "reality_private_key").toHex());
        }
    }

    void vmessConfigServesTheIssuedAccounts()
    {
        const Printed printed =
            printServerConfig(_folder.path(), {QStringLiteral("--state-file"), _stateFile,
                                               QStringLiteral("--print-server-config"), QStringLiteral("vmess")});
        QCOMPARE(printed.exitCode, 0);
        QVERIFY2(isServerDocument(printed.document, "inbounds"), qPrintable(printed.errors));
        QCOMPARE(child(printed.document, "inbounds").size(), size_t(1));
        const Json *inbound = taggedIn(printed.document, "inbounds", QStringLiteral("vmess-") + vlessNode);
        QVERIFY(inbound);
        QCOMPARE(text(*inbound, "type"), QStringLiteral("vmess"));
        QCOMPARE(text(*inbound, "listen"), vlessNode);
        QCOMPARE(child(*inbound, "listen_port").get<int>(),
                 child(answer("vmess", vlessNode, clientA), "port").get<int>());
        // Bare VMess over the WebSocket of the accounts' path, as the client sends it.
        QVERIFY(!inbound->contains("tls"));
        QCOMPARE(text(child(*inbound, "transport"), "type"), QStringLiteral("ws"));
        QCOMPARE(text(child(*inbound, "transport"), "path"), text(answer("vmess", vlessNode, clientA), "path"));
        QCOMPARE(text(child(*inbound, "transport"), "path"), text(answer("vmess", vlessNode, clientB), "path"));
        QSet<QString> served;
        for (const Json &user : child(*inbound, "users")) {
            served.insert(text(user, "uuid"));
            QCOMPARE(child(user, "alterId").get<int>(), 0);
        }
        QCOMPARE(served, (QSet<QString>{text(answer("vmess", vlessNode, clientA), "uuid"),
                                        text(answer("vmess", vlessNode, clientB), "uuid")}));
        // The client dials the node by its catalogue name: the note says to make it resolve.
        QVERIFY2(printed.errors.contains(QStringLiteral("us-new-york-1.duvuzero.net")), qPrintable(printed.errors));
    }

    void wireguardConfigServesTheIssuedAccounts_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QStringList>("clients");
        QTest::newRow("two accounts") << wireguardNode << QStringList{clientA, clientB};
        QTest::newRow("one account") << otherWireguardNode << QStringList{clientA};
    }

    void wireguardConfigServesTheIssuedAccounts()
    {
        QFETCH(QString, node);
        QFETCH(QStringList, clients);
        const Printed printed = printServerConfig(
            _folder.path(), {QStringLiteral("--state-file"), _stateFile, QStringLiteral("--print-server-config"),
                             QStringLiteral("wireguard"), QStringLiteral("--node"), node});
        QCOMPARE(printed.exitCode, 0);
        QVERIFY2(isServerDocument(printed.document, "endpoints"), qPrintable(printed.errors));
        QCOMPARE(child(printed.document, "endpoints").size(), size_t(1));
        const Json *endpoint = taggedIn(printed.document, "endpoints", QStringLiteral("wg-") + node);
        QVERIFY(endpoint);
        QCOMPARE(text(*endpoint, "type"), QStringLiteral("wireguard"));
        QCOMPARE(child(*endpoint, "listen_port").get<int>(), 51820);
        QCOMPARE(texts(child(*endpoint, "address")), QSet<QString>{QStringLiteral("10.8.0.1/24")});
        const QString privateKey = text(*endpoint, "private_key");
        QVERIFY2(isWireguardKeyText(privateKey), qPrintable(privateKey));
        QCOMPARE(wireguardKeyBytes(privateKey).toHex(), nodeKey(node, "wireguard_private_key").toHex());
        std::map<QString, Json> peers;
        for (const Json &peer : child(*endpoint, "peers"))
            peers[text(peer, "public_key")] = peer;
        QCOMPARE(peers.size(), size_t(clients.size()));
        for (const QString &client : clients) {
            const QString config = text(answer("wireguard", node, client), "config");
            // The node's key is the one whose public half the client's text names.
            QCOMPARE(QString::fromLatin1(x25519Public(wireguardKeyBytes(privateKey)).toBase64()),
                     wireguardValue(config, QStringLiteral("PublicKey")));
            const QString clientPublic = QString::fromLatin1(
                x25519Public(wireguardKeyBytes(wireguardValue(config, QStringLiteral("PrivateKey")))).toBase64());
            QVERIFY2(peers.count(clientPublic), qPrintable(client));
            const Json &peer = peers[clientPublic];
            QCOMPARE(text(peer, "pre_shared_key"), wireguardValue(config, QStringLiteral("PresharedKey")));
            QCOMPARE(texts(child(peer, "allowed_ips")),
                     QSet<QString>{wireguardValue(config, QStringLiteral("Address"))});
            QCOMPARE(wireguardValue(config, QStringLiteral("Address")),
                     text(answer("wireguard", node, client), "ip") + QStringLiteral("/32"));
        }
    }

    void printWithoutServableAccounts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");  // in what it writes to stderr
        QTest::newRow("no state file") << QStringList{QStringLiteral("--print-server-config"), QStringLiteral("vless")}
                                       << 0 << QStringLiteral("without --state-file");
        QTest::newRow("a state file not made yet")
            << QStringList{QStringLiteral("--state-file"), QStringLiteral("@/missing.json"),
                           QStringLiteral("--print-server-config"), QStringLiteral("vmess")}
            << 0 << QStringLiteral("does not exist yet");
        QTest::newRow("a node without accounts") << QStringList{QStringLiteral("--state-file"),
                                                                QStringLiteral("@"),
                                                                QStringLiteral("--print-server-config"),
                                                                QStringLiteral("vless"),
                                                                QStringLiteral("--node"),
                                                                QStringLiteral("198.51.100.99")}
                                                 << 0 << QStringLiteral("no VLESS accounts to serve on 198.51.100.99");
        QTest::newRow("WireGuard of two nodes at once")
            << QStringList{QStringLiteral("--state-file"), QStringLiteral("@"), QStringLiteral("--print-server-config"),
                           QStringLiteral("wireguard")}
            << 1 << QStringLiteral("(203.0.113.1, 203.0.113.3): choose one with --node");
        QTest::newRow("OpenVPN") << QStringList{QStringLiteral("--state-file"), QStringLiteral("@"),
                                                QStringLiteral("--print-server-config"), QStringLiteral("openvpn")}
                                 << 2 << QStringLiteral("takes vless, vmess or wireguard");
        QTest::newRow("an unreadable state file")
            << QStringList{QStringLiteral("--state-file"), QStringLiteral("@/garbage.json"),
                           QStringLiteral("--print-server-config"), QStringLiteral("vless")}
            << 1 << QStringLiteral("cannot read the accounts");
    }

    void printWithoutServableAccounts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFile garbage(_folder.filePath(QStringLiteral("garbage.json")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("{accounts");
        garbage.close();
        // "@" stands for the state file, "@/name" for a file beside it.
        for (QString &argument : arguments) {
            if (argument == QLatin1String("@"))
                argument = _stateFile;
            else if (argument.startsWith(QLatin1String("@/")))
                argument = _folder.filePath(argument.mid(2));
        }
        const Printed printed = printServerConfig(_folder.path(), arguments);
        QCOMPARE(printed.exitCode, exitCode);
        QVERIFY2(printed.errors.contains(said), qPrintable(printed.errors));
        if (exitCode == 0) {
            // Still a configuration sing-box can run: it serves nobody.
            QVERIFY(isServerDocument(printed.document, "inbounds"));
            QCOMPARE(child(printed.document, "inbounds").size(), size_t(0));
        } else {
            QVERIFY(printed.document.is_discarded());
        }
    }

    void noPrivateKeyInALogLine()
    {
        QStringList secrets;
        for (const QString &ip : {vlessNode, otherVlessNode}) {
            const QByteArray key = nodeKey(ip, "reality_private_key");
            QCOMPARE(key.size(), 32);
            secrets << QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                    << QString::fromLatin1(key.toBase64());
        }
        for (const QString &ip : {wireguardNode, otherWireguardNode}) {
            const QByteArray key = nodeKey(ip, "wireguard_private_key");
            QCOMPARE(key.size(), 32);
            secrets << QString::fromLatin1(key.toBase64());
        }
        for (const auto &[node, client] : {std::pair{wireguardNode, clientA}, std::pair{wireguardNode, clientB},
                                           std::pair{otherWireguardNode, clientA}}) {
            const QString config = text(answer("wireguard", node, client), "config");
            secrets << wireguardValue(config, QStringLiteral("PrivateKey"))
                    << wireguardValue(config, QStringLiteral("PresharedKey"));
        }
        QString printedText;
        QString printedErrors;
        for (const QStringList &arguments :
             {QStringList{QStringLiteral("vless")}, QStringList{QStringLiteral("vmess")},
              QStringList{QStringLiteral("wireguard"), QStringLiteral("--node"), wireguardNode},
              QStringList{QStringLiteral("wireguard"), QStringLiteral("--node"), otherWireguardNode}}) {
            const Printed printed =
                printServerConfig(_folder.path(), QStringList{QStringLiteral("--state-file"), _stateFile,
                                                              QStringLiteral("--print-server-config")}
                                                      + arguments);
            QCOMPARE(printed.exitCode, 0);
            printedText += QString::fromStdString(printed.document.dump());
            printedErrors += printed.errors;
        }
        QVERIFY(_log.contains(QStringLiteral("POST /api/vpn/register-wireguard -> 201")));
        for (const QString &secret : std::as_const(secrets)) {
            QVERIFY(!secret.isEmpty());
            QVERIFY2(!_log.contains(secret), "a private key in the panel's log");
            QVERIFY2(!printedErrors.contains(secret), "a private key in what --print-server-config writes to stderr");
        }
        // The configuration itself holds the nodes' keys: it is where they are meant to go.
        for (const QString &ip : {vlessNode, wireguardNode}) {
            const QByteArray key = nodeKey(ip, ip == vlessNode ? "reality_private_key" : "wireguard_private_key");
            QVERIFY(printedText.contains(QString::fromLatin1(
                ip == vlessNode ? key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                : key.toBase64())));
        }
    }

    // Runs last: it adds an account.
    void accountsOutliveARestartOfTheProgram()
    {
        QCOMPARE(QFile::permissions(_stateFile) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY2(startPanel(), _panelOutput.constData());
        for (const auto &[protocol, ip] :
             {std::pair{"vless", vlessNode}, std::pair{"vmess", vlessNode}, std::pair{"wireguard", wireguardNode}}) {
            const auto [status, data] = provision(QStringLiteral("get-") + QLatin1String(protocol), ip, clientA);
            QCOMPARE(status, 200);
            QCOMPARE(QString::fromStdString(data.dump()), QString::fromStdString(answer(protocol, ip, clientA).dump()));
        }
        const auto [status, added] =
            provision(QStringLiteral("register-vless"), vlessNode, QStringLiteral("user_0c0c0c0c_windows"));
        QCOMPARE(status, 201);
        QCOMPARE(text(added, "public_key"), text(answer("vless", vlessNode, clientA), "public_key"));
        QVERIFY(stopPanel());
        // What the panel added while running is served too.
        const Printed printed = printServerConfig(
            _folder.path(), {QStringLiteral("--state-file"), _stateFile, QStringLiteral("--print-server-config"),
                             QStringLiteral("vless"), QStringLiteral("--node"), vlessNode});
        QCOMPARE(printed.exitCode, 0);
        const Json *inbound = taggedIn(printed.document, "inbounds", QStringLiteral("vless-") + vlessNode);
        QVERIFY(inbound);
        QSet<QString> served;
        for (const Json &user : child(*inbound, "users"))
            served.insert(text(user, "uuid"));
        QVERIFY(served.contains(text(added, "uuid")));
        QCOMPARE(served.size(), 3);
    }
};

}  // namespace server_config_test

QTEST_GUILESS_MAIN(server_config_test::TestDevPanelServerConfig)
#include "test_devpanel_server_config.moc"
