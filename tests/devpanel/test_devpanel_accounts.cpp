// The development panel keeping its accounts in a file: a panel started
// again over the same file still knows the guest, the e-mail account, its
// password and its open session, as a real panel keeps its database.

#include "dev_panel.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace duvuzero::devpanel;

namespace {

struct AccountAnswer {
    int status = 0;
    Json body;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

AccountAnswer send(DevPanel &panel, const QByteArray &method, const QString &path, const Headers &headers = {},
            const QByteArray &body = {})
{
    static QNetworkAccessManager network;
    QNetworkRequest request(QUrl(panel.baseUrl() + path));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    AccountAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    answer.body = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    reply->deleteLater();
    return answer;
}

QByteArray form(const QList<QPair<QString, QString>> &fields)
{
    QUrlQuery query;
    for (const auto &[name, value] : fields)
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return query.toString(QUrl::FullyEncoded).toUtf8();
}

QString member(const Json &object, const char *key)
{
    return object.is_object() && object.contains(key) && object[key].is_string()
               ? QString::fromStdString(object[key].get<std::string>())
               : QString();
}

Headers bearer(const QString &token)
{
    return {{"Authorization", "Bearer " + token.toUtf8()}, {"Accept", "application/json"}};
}

}  // namespace

class TestDevPanelAccounts : public QObject {
    Q_OBJECT

private slots:
    void accountsOutliveTheProcess()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("accounts.json"));
        QString guestToken;
        QString accessToken;
        qint64 guestId = 0;
        {
            DevPanel panel;
            QString error;
            QVERIFY2(panel.keepAccountsIn(file, &error), qPrintable(error));
            QVERIFY(panel.start() != 0);
            const Headers appKey{{"x-app-key", panel.options().appKey.toUtf8()}};
            const AccountAnswer guest = send(panel, "POST", QStringLiteral("guest/user/create"), appKey,
                                      form({{QStringLiteral("email"), QStringLiteral("guest17@guest.example")}}));
            QCOMPARE(guest.status, 201);
            guestToken = member(guest.body["user"], "app_account_token");
            guestId = guest.body["user"]["id"].get<qint64>();
            QCOMPARE(send(panel, "POST", QStringLiteral("signup"), {},
                          form({{QStringLiteral("name"), QStringLiteral("Ada")},
                                {QStringLiteral("email"), QStringLiteral("ada@example.test")},
                                {QStringLiteral("password"), QStringLiteral("long-enough")}}))
                         .status,
                     201);
            const AccountAnswer login = send(panel, "POST", QStringLiteral("login"), {},
                                      form({{QStringLiteral("email"), QStringLiteral("ada@example.test")},
                                            {QStringLiteral("password"), QStringLiteral("long-enough")}}));
            QCOMPARE(login.status, 200);
            accessToken = member(login.body, "access_token");
            QVERIFY(!accessToken.isEmpty());
        }
        // Secrets inside: for the owner only.
        QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        DevPanel again;
        QString error;
        QVERIFY2(again.keepAccountsIn(file, &error), qPrintable(error));
        QVERIFY(again.start() != 0);
        const Headers appKey{{"x-app-key", again.options().appKey.toUtf8()}};
        QCOMPARE(send(again, "GET", QStringLiteral("guest/user/") + guestToken, appKey).status, 200);
        QCOMPARE(send(again, "GET", QStringLiteral("servers?platform=windows&protocol=vless_vmess"),
                      bearer(guestToken)).status,
                 200);
        const AccountAnswer user = send(again, "GET", QStringLiteral("user"), bearer(accessToken));
        QCOMPARE(user.status, 200);
        QCOMPARE(member(user.body["user"], "email"), QStringLiteral("ada@example.test"));
        QCOMPARE(send(again, "POST", QStringLiteral("login"), {},
                      form({{QStringLiteral("email"), QStringLiteral("ada@example.test")},
                            {QStringLiteral("password"), QStringLiteral("long-enough")}}))
                     .status,
                 200);
        QCOMPARE(send(again, "POST", QStringLiteral("login"), {},
                      form({{QStringLiteral("email"), QStringLiteral("demo@duvuzero.test")},
                            {QStringLiteral("password"), QStringLiteral("demo-password")}}))
                     .status,
                 200);
        // New accounts get new ids, not those of the kept ones.
        const AccountAnswer next = send(again, "POST", QStringLiteral("guest/user/create"), appKey,
                                 form({{QStringLiteral("email"), QStringLiteral("guest18@guest.example")}}));
        QCOMPARE(next.status, 201);
        QVERIFY(next.body["user"]["id"].get<qint64>() > guestId);

        // Without the file a new panel knows none of it.
        DevPanel forgetful;
        QVERIFY(forgetful.start() != 0);
        QCOMPARE(send(forgetful, "GET", QStringLiteral("servers?platform=windows&protocol=vless_vmess"),
                      bearer(guestToken)).status,
                 401);
    }

    // A file written before protocol accounts and node keys were kept.
    void fileWithoutProtocolAccountsLoads()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("accounts.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const Json guest = {{"id", 6}, {"email", "guest6@guest.example"}, {"app_account_token", "token-6"},
                            {"created_at", "2024-03-01T08:00:00.000000Z"}, {"linked_account_id", nullptr}};
        const Json document = {{"next_id", 7}, {"guests", Json::array({guest})}, {"accounts", Json::array()},
                               {"sessions", Json::array()}};
        file.write(QByteArray::fromStdString(document.dump()));
        file.close();
        DevPanel panel;
        QString error;
        QVERIFY2(panel.keepAccountsIn(path, &error), qPrintable(error));
        QVERIFY(panel.state().guestByToken(QStringLiteral("token-6")));
        QVERIFY(panel.state().protocolAccounts(QStringLiteral("vless")).isEmpty());
        QVERIFY(!panel.state().nodeSecrets(QStringLiteral("198.51.100.1")));
    }

    void unreadableFileIsRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{accounts");
        QTest::newRow("another shape") << QByteArray(R"({"guests": 3})");
        QTest::newRow("a member of the wrong type")
            << QByteArray(R"({"next_id": "9", "guests": [], "accounts": [], "sessions": []})");
        // Of the right shape but for one member.
        const auto withMember = [](const char *name, const Json &value) {
            Json document = {{"next_id", 9},
                             {"guests", Json::array()},
                             {"accounts", Json::array()},
                             {"sessions", Json::array()}};
            document[name] = value;
            return QByteArray::fromStdString(document.dump());
        };
        const Json node = {{"ip", "198.51.100.1"},
                           {"reality_private_key", QByteArray(31, 'k').toBase64().toStdString()},
                           {"wireguard_private_key", ""},
                           {"vmess_path", ""}};
        QTest::newRow("a node key of 31 bytes") << withMember("nodes", Json::array({node}));
        QTest::newRow("a node without its keys")
            << withMember("nodes", Json::array({Json{{"ip", "198.51.100.1"}, {"vmess_path", "/ws-1"}}}));
        QTest::newRow("a kept OpenVPN account")
            << withMember("protocol_accounts", Json::array({Json{{"protocol", "openvpn"}, {"ip", "203.0.113.2"},
                                                                  {"client_name", "c"}, {"data", Json::object()}}}));
        QTest::newRow("a protocol account without its data")
            << withMember("protocol_accounts",
                          Json::array({Json{{"protocol", "vless"}, {"ip", "198.51.100.1"}, {"client_name", "c"}}}));
    }

    void unreadableFileIsRefused()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("accounts.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        DevPanel panel;
        QString error;
        QVERIFY(!panel.keepAccountsIn(path, &error));
        QVERIFY(error.contains(path));
        // The panel keeps its own accounts, and the file stays as it was.
        QVERIFY(panel.state().accountByEmail(PanelState::demoEmail));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
};

QTEST_GUILESS_MAIN(TestDevPanelAccounts)
#include "test_devpanel_accounts.moc"
