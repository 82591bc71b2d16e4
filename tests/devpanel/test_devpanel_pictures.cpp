// The pictures of the development panel and store, over real loopback HTTP:
// real flags rendered from the flag-icons SVGs at 80 px wide, destination
// banners that keep the flag's shape, and catalogue and plan answers whose
// picture addresses are local.

#include "dev_panel.h"
#include "esim_store.h"
#include "flag_pictures.h"

#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTest>

#include <set>

using namespace duvuzero::devpanel;

namespace {

// One fetched answer with its raw bytes, decoded on demand as JSON or as a picture. The defaults
// describe a request that never finished.
struct PictureAnswer {
    bool finished = false;
    int status = 0;
    QByteArray contentType;
    QByteArray bytes;
    // Gives a discarded value instead of throwing when the bytes are not JSON.
    Json json() const { return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false); }
    // Accepts only PNG data; anything else gives a null image, which the tests for missing
    // pictures rely on.
    QImage png() const { return QImage::fromData(bytes, "PNG"); }
};

// A point of a picture, given as a share of its width and height, and the
// colour expected there.
struct Sample {
    // Both shares lie below 1, so the computed pixel stays inside the picture.
    double x;
    double y;
    QRgb colour;
};

// Compares channel by channel and ignores alpha, which the colours below leave at zero. The
// tolerance absorbs small rendering differences: a red of 0xc8 still passes for 0xbc, being 12
// away, and 0xc9 does not.
bool near(QRgb actual, QRgb expected)
{
    constexpr int tolerance = 12;
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance
        && qAbs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

// The flags' own colours (flag-icons: jp.svg, fr.svg).
constexpr QRgb white = 0xffffff;
constexpr QRgb japanRed = 0xbc002d;
constexpr QRgb franceBlue = 0x000091;
constexpr QRgb franceRed = 0xe1000f;

// The length of the run of `colour` through the picture's centre, across and down.
QSize centreRun(const QImage &image, QRgb colour)
{
    const int cx = image.width() / 2, cy = image.height() / 2;
    QSize run(0, 0);
    for (int x = 0; x < image.width(); ++x)
        run.rwidth() += near(image.pixel(x, cy), colour);
    for (int y = 0; y < image.height(); ++y)
        run.rheight() += near(image.pixel(cx, y), colour);
    return run;
}

} // namespace

// Panel and store run side by side for all the tests, since each serves flags and the catalogue
// and plan answers point back to its own pictures.
class TestDevPanelPictures : public QObject {
    Q_OBJECT

private:
    DevPanel _panel;
    EsimStore _store;
    QNetworkAccessManager _network;

    // Fetches one address while processing events, for at most 10 seconds. Callers that want to
    // tell a timeout from a refusal look at finished first.
    PictureAnswer get(const QString &url, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request{QUrl(url)};
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        // Turns null if the reply is deleted during the wait, so the condition below does not
        // touch a dead object.
        QPointer<QNetworkReply> reply = _network.get(request);
        PictureAnswer answer;
        answer.finished = QTest::qWaitFor([&] { return !reply || reply->isFinished(); }, 10000);
        // Leaves status at 0 and the bytes empty, so a later comparison fails plainly instead of
        // reading an incomplete reply.
        if (!answer.finished || !reply)
            return answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.contentType = reply->rawHeader("Content-Type");
        answer.bytes = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    // Asks for the port on each call, so it is right only after the store has started. The data
    // functions may use it because initTestCase() runs before them.
    QString storeUrl(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1/").arg(_store.port()) + path; }

    // The two services that serve flags: the store under "w80/", the panel under "flags/w80/".
    QString flagUrl(const QString &service, const QString &code) const
    {
        return service == QLatin1String("panel") ? _panel.baseUrl() + QStringLiteral("flags/w80/") + code + QStringLiteral(".png")
                                                 : _store.flagImageUrl() + code + QStringLiteral(".png");
    }

private slots:
    void initTestCase()
    {
        // Without the flag files every picture test would fail in its own way; stopping here gives
        // one message that says where they were expected.
        QVERIFY2(FlagPictures::shared().flagCount() > 200,
                 qPrintable(QStringLiteral("no flag-icons SVGs in %1: scripts/setup fetches them, the build unpacks them")
                                .arg(FlagPictures::shared().folder())));
        // The flags' licence text has to be present two folders above them.
        QVERIFY(QFileInfo::exists(QFileInfo(FlagPictures::shared().folder() + QStringLiteral("/../../LICENSE")).absoluteFilePath()));
        QVERIFY(_panel.start() != 0);
        QVERIFY(_store.start() != 0);
    }

    void flagsAreTheRealFlags_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<Sample>>("samples");
        // Japan: a red disc on white, not bands; France: blue, white, red upright thirds.
        const QList<Sample> japan{{0.5, 0.5, japanRed}, {0.05, 0.1, white}, {0.5, 0.08, white}, {0.95, 0.9, white},
                                  {0.2, 0.5, white}, {0.5, 0.92, white}};
        // Points at the same x near the top and the bottom must agree, which tells upright thirds
        // from level bands. The x values 0.15, 0.5 and 0.85 fall well inside each third.
        const QList<Sample> france{{0.15, 0.1, franceBlue}, {0.15, 0.9, franceBlue}, {0.5, 0.5, white},
                                   {0.85, 0.1, franceRed}, {0.85, 0.9, franceRed}};
        for (const QString &service : {QStringLiteral("store"), QStringLiteral("panel")}) {
            // Row names are built from service and code, such as "store jp". The height of 60
            // follows from 80 pixels of width at a ratio of 4 to 3.
            QTest::addRow("%s jp", qPrintable(service)) << service << QStringLiteral("jp") << 60 << japan;
            QTest::addRow("%s fr", qPrintable(service)) << service << QStringLiteral("fr") << 60 << france;
        }
    }

    void flagsAreTheRealFlags()
    {
        QFETCH(QString, service);
        QFETCH(QString, code);
        QFETCH(int, height);
        QFETCH(QList<Sample>, samples);
        const PictureAnswer answer = get(flagUrl(service, code));
        QVERIFY(answer.finished);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.contentType, QByteArray("image/png"));
        const QImage flag = answer.png();
        QCOMPARE(flag.width(), 80);
        QCOMPARE(flag.height(), height);
        for (const Sample &sample : samples) {
            // Shares become whole pixels by cutting off the fraction: 0.5 and 0.08 on an 80 x 60
            // flag give 40 and 4.8, so pixel 40,4.
            const QPoint at(int(sample.x * flag.width()), int(sample.y * flag.height()));
            const QRgb seen = flag.pixel(at);
            // Names the pixel and both colours as six hex digits, with the alpha byte masked off
            // the seen one so that the two can be compared by eye.
            QVERIFY2(near(seen, sample.colour), qPrintable(QStringLiteral("%1 at %2,%3 is #%4, not #%5")
                                                              .arg(code).arg(at.x()).arg(at.y())
                                                              .arg(seen & 0xffffff, 6, 16, QLatin1Char('0'))
                                                              .arg(sample.colour, 6, 16, QLatin1Char('0'))));
        }
    }

    // Flags whose parts the SVG draws as markers (the fifty stars) or
    // gradients still show them.
    void starsOfTheUnitedStates()
    {
        const QImage flag = get(flagUrl(QStringLiteral("store"), QStringLiteral("us"))).png();
        QCOMPARE(flag.size(), QSize(80, 60));
        // The canton is dark blue (#192f5d) strewn with white stars: about a
        // sixth of it is white, so its mean red is well above the blue's.
        qint64 red = 0, count = 0;
        // On 80 x 60 this covers rows 3 to 27 and columns 3 to 40, 950 pixels that stay within the
        // canton.
        for (int y = int(0.05 * flag.height()); y < int(0.48 * flag.height()); ++y) {
            for (int x = int(0.04 * flag.width()); x < int(0.52 * flag.width()); ++x, ++count)
                red += qRed(flag.pixel(x, y));
        }
        // Plain blue would average 25, the red part of #192f5d. With a sixth of it white the mean
        // is about (5 * 25 + 255) / 6 = 63, so a limit of 50 separates a canton with stars from
        // one without.
        QVERIFY2(red / count > 50, qPrintable(QString::number(red / count)));
        // The bottom right corner lies in the lowest stripe, which is red.
        QVERIFY(near(flag.pixel(79, 59), 0xbd3d44));
    }

    void everyListedDestinationHasItsFlag()
    {
        const Json countries = get(_store.apiUrl() + QStringLiteral("/countries")).json();
        // Checked first because at() below throws on a missing member.
        QVERIFY(countries.is_object() && countries.contains("countries"));
        for (const Json &entry : countries.at("countries")) {
            // The store serves its flags under lower-case names only, so the code is lowered
            // before the address is built.
            const QString code = QString::fromStdString(entry.at("code").get<std::string>()).toLower();
            // Codes of another length, such as GLB, stand for no single country and have no flag
            // to look for.
            if (code.size() != 2)
                continue;
            const PictureAnswer flag = get(flagUrl(QStringLiteral("store"), code));
            QVERIFY2(flag.status == 200 && flag.png().width() == 80, qPrintable(code));
        }
    }

    // Wrong names, wrong case, wrong length, wrong ending and paths leading out of the folder must
    // all end in the same 404. The slashes are written as %2F so that they reach the service
    // inside the file name and are not resolved as path steps beforehand.
    void noPictureForWhatIsNoFlag_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("store: no such country") << storeUrl(QStringLiteral("w80/zz.png"));
        QTest::newRow("store: the package's blank stand-in") << storeUrl(QStringLiteral("w80/xx.png"));
        QTest::newRow("store: upper case") << storeUrl(QStringLiteral("w80/JP.png"));
        QTest::newRow("store: three letters") << storeUrl(QStringLiteral("w80/glb.png"));
        QTest::newRow("store: outside the folder") << storeUrl(QStringLiteral("w80/..%2F..%2Fjp.png"));
        QTest::newRow("store: banner of no country") << storeUrl(QStringLiteral("images/zz.png"));
        QTest::newRow("panel: no such country") << _panel.baseUrl() + QStringLiteral("flags/w80/zz.png");
        QTest::newRow("panel: not a picture name") << _panel.baseUrl() + QStringLiteral("flags/w80/jp.svg");
        QTest::newRow("panel: outside the folder") << _panel.baseUrl() + QStringLiteral("flags/w80/..%2Fjp.png");
    }

    void noPictureForWhatIsNoFlag()
    {
        QFETCH(QString, url);
        const PictureAnswer answer = get(url);
        QVERIFY(answer.finished);
        QCOMPARE(answer.status, 404);
        // The error body must not decode as a picture either, so that a page shows nothing in the
        // flag's place.
        QVERIFY(answer.png().isNull());
    }

    void destinationBannerKeepsTheFlagShape()
    {
        const PictureAnswer answer = get(storeUrl(QStringLiteral("images/jp.png")));
        QCOMPARE(answer.status, 200);
        const QImage banner = answer.png();
        // At 800 x 440 the banner is wider than the flag's 4 to 3. Stretching the flag to fit
        // would scale it by 10 across but only about 7.3 down and make the disc an oval.
        QCOMPARE(banner.size(), QSize(800, 440));
        QVERIFY(near(banner.pixel(400, 220), japanRed));
        QVERIFY(near(banner.pixel(20, 20), white));
        // The disc stays a circle: as wide as it is tall.
        const QSize disc = centreRun(banner, japanRed);
        // Guards the comparison below: with no disc at all both lengths would be 0 and count as
        // equal.
        QVERIFY2(disc.height() > 100, qPrintable(QString::number(disc.height())));
        // Two pixels of difference are allowed for the soft edge of the disc.
        QVERIFY2(qAbs(disc.width() - disc.height()) <= 2, qPrintable(QStringLiteral("%1 x %2").arg(disc.width()).arg(disc.height())));
    }

    void catalogueAnswersCarryPanelPictures()
    {
        // Made directly in the panel's state, as only the token matters here and not the way a
        // guest is created.
        const QString token = _panel.state().createGuest(QStringLiteral("pictures@guest.example")).appAccountToken;
        const QList<QPair<QByteArray, QByteArray>> credentials{{"Authorization", "Bearer " + token.toUtf8()},
                                                               {"App-Account-Token", token.toUtf8()}};
        // A set, because many servers may share one country's flag and each address need be
        // fetched only once.
        std::set<std::string> pictures;
        for (const QString &family : {QStringLiteral("vless_vmess"), QStringLiteral("wg_openvpn")}) {
            const PictureAnswer answer = get(_panel.baseUrl() + QStringLiteral("servers?platform=windows&protocol=") + family, credentials);
            QCOMPARE(answer.status, 200);
            const Json servers = answer.json().at("servers");
            // An empty list would let the loop below pass without checking anything.
            QVERIFY(!servers.empty());
            for (const Json &server : servers) {
                // A server without an image gives an empty string, which fails the prefix check
                // and is reported.
                const QString image = QString::fromStdString(server.value("image", std::string()));
                QVERIFY2(image.startsWith(_panel.baseUrl() + QStringLiteral("flags/w80/")), qPrintable(image));
                pictures.insert(image.toStdString());
            }
        }
        // Each picture is a flag the panel serves, without credentials.
        for (const std::string &image : pictures) {
            const PictureAnswer picture = get(QString::fromStdString(image));
            QVERIFY2(picture.status == 200 && picture.png().width() == 80, image.c_str());
        }

        // A catalogue whose pictures live elsewhere keeps their addresses.
        const Json kept = _panel.state().servers(QStringLiteral("vless_vmess")) ? *_panel.state().servers(QStringLiteral("vless_vmess")) : Json();
        Json elsewhere = kept;
        // The first entry gets a foreign address and the second an explicit null, the two cases in
        // which the panel must not put its own flag address in.
        elsewhere[0]["image"] = "https://cdn.example.net/flags/us.png";
        elsewhere[1]["image"] = nullptr;
        _panel.state().setServers(QStringLiteral("vless_vmess"), elsewhere);
        const Json servers = get(_panel.baseUrl() + QStringLiteral("servers?platform=windows&protocol=vless_vmess"), credentials)
                                 .json().at("servers");
        // Restored before the comparisons, since a failing QCOMPARE leaves the function at once
        // and the altered catalogue would then stay in the shared panel.
        _panel.state().setServers(QStringLiteral("vless_vmess"), kept);
        QCOMPARE(QString::fromStdString(servers.at(0).at("image").get<std::string>()), QStringLiteral("https://cdn.example.net/flags/us.png"));
        // Null has to stay null and not turn into a text or a flag.
        QVERIFY(servers.at(1).at("image").is_null());
    }

    void plansCarryStorePictures()
    {
        // The country is asked for in capitals, while the picture's address in the answer is
        // expected in lower case.
        const Json jp = get(_store.apiUrl() + QStringLiteral("/plans?country=JP")).json().at("plans");
        // Makes sure that the loop has at least one plan to check.
        QVERIFY(!jp.empty());
        for (const Json &plan : jp)
            QCOMPARE(QString::fromStdString(plan.value("imageUrl", std::string())), storeUrl(QStringLiteral("images/jp.png")));
        // A destination without a flag has no picture: the page shows its gradient.
        for (const Json &plan : get(_store.apiUrl() + QStringLiteral("/plans?country=GLB")).json().at("plans"))
            QVERIFY(!plan.contains("imageUrl"));
    }
};

// A QCoreApplication is enough, because QImage, unlike QPixmap, works without a GUI application.
QTEST_GUILESS_MAIN(TestDevPanelPictures)
#include "test_devpanel_pictures.moc"
