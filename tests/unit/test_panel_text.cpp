// Texts the panel client makes: the panel error text, the log forms of
// headers and bodies, and the decoding of bodies by charset.
#include "panel/api_services.h"
#include "panel/network.h"
#include "panel/shared_client.h"
#include "support/nested_json.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

class TestPanelText : public QObject {
    Q_OBJECT

private slots:
    void panelErrorText_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("errors object with list") << QByteArray(R"({"email":["The email has already been taken."]})")
                                                 << "{email: The email has already been taken.}";
        QTest::newRow("two keys") << QByteArray(R"({"email":["a"],"password":["b","c"]})") << "{email: a, password: b, c}";
        QTest::newRow("plain text") << QByteArray(R"("Invalid credentials")") << "Invalid credentials";
        QTest::newRow("text with brackets") << QByteArray(R"("see [docs]")") << "see docs";
        QTest::newRow("number") << QByteArray("42") << "42";
        QTest::newRow("fraction") << QByteArray("2.5") << "2.5";
        QTest::newRow("null") << QByteArray("null") << "null";
        QTest::newRow("flags") << QByteArray("[true,false]") << "true, false";
        QTest::newRow("nested") << QByteArray(R"({"a":{"b":[1,{"c":null}]}})") << "{a: {b: 1, {c: null}}}";
        QTest::newRow("empty list") << QByteArray("[]") << "";
        QTest::newRow("nested to the depth bound") << nestedArrays(maxJsonDepth, "\"deep\"") << "deep";
    }

    void panelErrorText()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const Json value = parseOutsideJson(json);
        QVERIFY(!value.is_discarded());
        QCOMPARE(ApiServices::panelErrorText(value), expected);
    }

    void bodiesAreLoggedWithoutCredentials_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("logged");
        QTest::newRow("password and token") << R"({"user":{"password":"p4ss","email":"a@b.c"},"access_token":"t0k"})"
                                            << R"({"user":{"password":"<redacted>","email":"a@b.c"},"access_token":"<redacted>"})";
        QTest::newRow("residential credentials in a list")
            << R"({"servers":[{"residential_ip":{"username":"u1","password":"p1","port":"80"}}]})"
            << R"({"servers":[{"residential_ip":{"username":"<redacted>","password":"<redacted>","port":"80"}}]})";
        QTest::newRow("app account token") << R"({"user":{"app_account_token":"abc"}})"
                                           << R"({"user":{"app_account_token":"<redacted>"}})";
        QTest::newRow("null stays null") << R"({"password":null})" << R"({"password":null})";
        QTest::newRow("tunnel accounts")
            << R"({"data":{"config":"c","qr_code":"q","vless_url":"v","vmess_url":"m","privateKey":"k","profile":"p","ip":"10.0.0.2"}})"
            << R"({"data":{"config":"<redacted>","qr_code":"<redacted>","vless_url":"<redacted>","vmess_url":"<redacted>","privateKey":"<redacted>","profile":"<redacted>","ip":"10.0.0.2"}})";
        QTest::newRow("key material under any member")
            << R"({"data":"client\n<key>\nK\n</key>","list":["[Interface]\nPrivateKey = K","fine"],"m":"-----BEGIN RSA PRIVATE KEY-----"})"
            << R"({"data":"<redacted>","list":["<redacted>","fine"],"m":"<redacted>"})";
        QTest::newRow("a share link") << R"(["vless://5f0c@192.0.2.1:443"])" << R"(["<redacted>"])";
        QTest::newRow("key material as the whole text")
            << "[Interface]\nPrivateKey=K\n" << "<text with key material, 25 characters>";
        QTest::newRow("words about keys are no key material")
            << R"({"message":"The private key is wrong; see <b>key</b>"})"
            << R"({"message":"The private key is wrong; see <b>key</b>"})";
        QTest::newRow("text body unchanged") << "Bad gateway" << "Bad gateway";
        QTest::newRow("credential at the depth bound")
            << QString::fromUtf8(nestedArrays(maxJsonDepth - 1, R"({"password":"p4ss"})"))
            << QString::fromUtf8(nestedArrays(maxJsonDepth - 1, R"({"password":"<redacted>"})"));
        // JSON that cannot be read may hold credentials that cannot be found.
        QTest::newRow("credential in JSON cut short") << R"(  {"password":"p4ss","id":)"
                                                      << "<unreadable JSON, 26 characters>";
        QTest::newRow("credential beside a deep member")
            << QString::fromUtf8(R"({"token":"t0k","e":)" + nestedArrays(maxJsonDepth) + "}")
            << QStringLiteral("<unreadable JSON, %1 characters>").arg(20 + 2 * maxJsonDepth);
        QTest::newRow("30,000 nested arrays") << QString::fromUtf8(nestedArrays(30000))
                                              << "<unreadable JSON, 60000 characters>";
    }

    void bodiesAreLoggedWithoutCredentials()
    {
        QFETCH(QString, body);
        QFETCH(QString, logged);
        QCOMPARE(bodyForLog(body), logged);
    }

    void headersAreLoggedWithoutCredentials()
    {
        const HeaderList headers{{"Content-Type", "application/json"},
                                 {"Authorization", "Bearer secret"},
                                 {"App-Account-Token", "secret2"},
                                 {"x-app-key", "key"}};
        QCOMPARE(headersForLog(headers),
                 QStringLiteral("{Content-Type: application/json, Authorization: <redacted>, "
                                "App-Account-Token: <redacted>, x-app-key: <redacted>}"));
    }

    void bodyTextFollowsCharset_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expected");
        const QByteArray utf8 = QStringLiteral("Zürich").toUtf8();
        const QByteArray latin1 = QStringLiteral("Zürich").toLatin1();
        QTest::newRow("json without charset is utf-8") << utf8 << QByteArray("application/json") << "Zürich";
        QTest::newRow("text without charset is latin-1") << latin1 << QByteArray("text/plain") << "Zürich";
        QTest::newRow("html with utf-8 charset") << utf8 << QByteArray("text/html; charset=UTF-8") << "Zürich";
        QTest::newRow("json with latin-1 charset") << latin1 << QByteArray("application/json; charset=iso-8859-1")
                                                   << "Zürich";
        QTest::newRow("quoted charset") << utf8 << QByteArray("text/plain; charset=\"utf-8\"") << "Zürich";
        QTest::newRow("no content type is latin-1") << latin1 << QByteArray() << "Zürich";
    }

    void bodyTextFollowsCharset()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        QCOMPARE(decodeBodyText(bytes, contentType), expected);
    }
};

QTEST_GUILESS_MAIN(TestPanelText)
#include "test_panel_text.moc"
