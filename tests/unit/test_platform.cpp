/*
 * Checks the helpers that locate the program's folders and decide which addresses may be opened.
 * The folder tests steer documentsDir, assetsDir and assetPath through two environment variables,
 * which init clears first so that each test starts from the defaults. The address tests run tables
 * of QUrl values through isWebAddress and openExternalUrl, the latter with a substitute opener
 * that records what would reach the browser. LogCapture ties results to log text: a refusal has to
 * be returned and logged.
 */
#include "core/debug_log.h"
#include "platform/assets.h"
#include "platform/documents.h"
#include "platform/url_opener.h"
#include "platform/web_address.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTest>

using namespace duvuzero;

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test calls init before each test function and again before each data row. A variable
        // set with qputenv lasts as long as the process, so without this one test's folder would
        // become the next one's default.
        qunsetenv("DUVUZERO_DOCUMENTS_DIR");
        qunsetenv("DUVUZERO_ASSETS_DIR");
    }

    void documentsFolder()
    {
        // Needs the variable unset, so this comparison has to come before qputenv.
        QCOMPARE(documentsDir(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        qputenv("DUVUZERO_DOCUMENTS_DIR", "/tmp/duvuzero-docs");
        QCOMPARE(documentsDir(), QString("/tmp/duvuzero-docs"));
    }

    void assetFolder()
    {
        // A program in /opt/app/bin is expected to find its assets in
        // /opt/app/share/duvuzero/assets, with the parent segment already resolved.
        const QString beside = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../share/duvuzero/assets");
        QCOMPARE(assetsDir(), QDir::cleanPath(beside));
        QCOMPARE(assetPath("openvpn/QimOVPN"), QDir::cleanPath(beside) + "/openvpn/QimOVPN");
        qputenv("DUVUZERO_ASSETS_DIR", "/opt/assets");
        QCOMPARE(assetsDir(), QString("/opt/assets"));
        QCOMPARE(assetPath("openvpn/QimOVPN"), QString("/opt/assets/openvpn/QimOVPN"));
    }

    void assetNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("plain") << "sing-box" << "/opt/assets/sing-box";
        QTest::newRow("nested") << "openvpn/QimOVPN" << "/opt/assets/openvpn/QimOVPN";
        // Dot segments are fine while the result stays inside: bin/.. cancels out, leaving
        // openvpn/QimOVPN.
        QTest::newRow("dot segments inside") << "openvpn/./bin/../QimOVPN" << "/opt/assets/openvpn/QimOVPN";
        // Two dots within a name are no parent segment, so searching the text for ".." would
        // refuse too much.
        QTest::newRow("name with dots") << "config..json" << "/opt/assets/config..json";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("parent") << ".." << "";
        QTest::newRow("parent prefix") << "../etc/passwd" << "";
        // The first .. cancels openvpn, the second steps above /opt/assets.
        QTest::newRow("climbs out midway") << "openvpn/../../secret" << "";
        QTest::newRow("absolute") << "/etc/passwd" << "";
        // Resolves to /opt/assets itself, which is not an asset.
        QTest::newRow("folder itself") << "openvpn/.." << "";
        QTest::newRow("backslash") << "..\\..\\x" << "";
    }

    void assetNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        qputenv("DUVUZERO_ASSETS_DIR", "/opt/assets");
        LogCapture log;
        QCOMPARE(assetPath(name), expected);
        // Holds in both directions: a refused name is logged, and an accepted one leaves no
        // refusal in the log.
        QCOMPARE(log.mentions("assetPath: refused"), expected.isEmpty());
    }

    // The one check behind opened links, loaded pictures and node service addresses.
    void webAddresses_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << QUrl("https://img.example.net/de.png") << true;
        QTest::newRow("http with port and query") << QUrl("http://127.0.0.1:8080/checkout?country=DE") << true;
        QTest::newRow("upper-case scheme") << QUrl("HTTP://img.example.net/") << true;
        QTest::newRow("IPv6 host") << QUrl("https://[2001:db8::1]/") << true;
        QTest::newRow("no host") << QUrl("https:///de.png") << false;
        // The scheme alone is not enough: with a single slash, privacy is a path and the host
        // stays empty.
        QTest::newRow("path only") << QUrl("http:/privacy") << false;
        QTest::newRow("relative") << QUrl("flags/de.png") << false;
        QTest::newRow("empty") << QUrl() << false;
        QTest::newRow("invalid") << QUrl("http://exa mple.net/", QUrl::StrictMode) << false;
        QTest::newRow("file") << QUrl("file:///etc/passwd") << false;
        QTest::newRow("qrc") << QUrl("qrc:/assets/logo.svg") << false;
        QTest::newRow("data") << QUrl("data:image/png;base64,AAAA") << false;
        QTest::newRow("javascript") << QUrl("javascript:alert(1)") << false;
        QTest::newRow("ftp") << QUrl("ftp://example.org/file") << false;
        QTest::newRow("look-alike scheme") << QUrl("httpx://example.org/") << false;
    }

    void webAddresses()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, web);
        QCOMPARE(isWebAddress(url), web);
    }

    void onlyWebUrlsAreOpened_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QUrl("https://duvuzero.net/privacy") << true;
        QTest::newRow("http") << QUrl("http://127.0.0.1:8080/checkout?country=DE&plan=p1") << true;
        QTest::newRow("upper-case scheme") << QUrl("HTTPS://duvuzero.net/") << true;
        QTest::newRow("file") << QUrl("file:///etc/passwd") << false;
        QTest::newRow("javascript") << QUrl("javascript:alert(1)") << false;
        QTest::newRow("ftp") << QUrl("ftp://example.org/file") << false;
        QTest::newRow("mailto") << QUrl("mailto:someone@example.org") << false;
        QTest::newRow("empty") << QUrl() << false;
        QTest::newRow("relative") << QUrl("privacy") << false;
        QTest::newRow("http without host") << QUrl("http:/privacy") << false;
    }

    void onlyWebUrlsAreOpened()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, opened);
        QList<QUrl> seen;
        // The lambda keeps a reference to seen, so seen is declared first and outlives the opener.
        ScopedUrlOpener opener([&seen](const QUrl &u) {
            seen.append(u);
            return true;
        });
        LogCapture log;
        QCOMPARE(openExternalUrl(url), opened);
        // An accepted address must reach the opener exactly once and unchanged, a refused one not
        // at all.
        QCOMPARE(seen, opened ? QList<QUrl>{url} : QList<QUrl>{});
        QCOMPARE(log.mentions("openExternalUrl: refused"), !opened);
    }

    void browserFailureIsReported()
    {
        ScopedUrlOpener opener([](const QUrl &) { return false; });
        LogCapture log;
        QVERIFY(!openExternalUrl(QUrl("https://duvuzero.net/")));
        // The address passes the check here and the opener itself fails; the log line is expected
        // to name the host.
        QVERIFY(log.mentions("did not open duvuzero.net"));
    }
};

QTEST_MAIN(TestPlatform)
#include "test_platform.moc"
