// The development eSIM store answered over real loopback HTTP: a believable
// catalogue, its own pictures, the checkout page, faults and the request log.

#include "esim_store.h"

#include <QEventLoop>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <set>

using namespace duvuzero::devpanel;

namespace {

struct Answer {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray contentType;
    QByteArray bytes;
    Json json() const { return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false); }
};

}  // namespace

class TestEsimStore : public QObject {
    Q_OBJECT

private:
    EsimStore _store;
    QNetworkAccessManager _network;

    Answer get(const QString &pathAndQuery, const QByteArray &method = "GET")
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(_store.port()) + pathAndQuery));
        QNetworkReply *reply = _network.sendCustomRequest(request, method);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer;
        answer.error = reply->error();
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.contentType = reply->rawHeader("Content-Type");
        answer.bytes = reply->readAll();
        reply->deleteLater();
        return answer;
    }

private slots:
    void initTestCase() { QVERIFY(_store.start() != 0); }

    void init()
    {
        _store.faults().clear();
        _store.clearRequests();
    }

    void addressesShareOnePort()
    {
        const QString origin = QStringLiteral("http://127.0.0.1:%1/").arg(_store.port());
        QCOMPARE(_store.apiUrl(), origin + QStringLiteral("api/esim"));
        QCOMPARE(_store.flagImageUrl(), origin + QStringLiteral("w80/"));
        QCOMPARE(_store.checkoutUrl(), origin);
    }

    void countriesAreListed()
    {
        const Answer answer = get(QStringLiteral("api/esim/countries"));
        QCOMPARE(answer.status, 200);
        const Json body = answer.json();
        QVERIFY(body.at("ok") == true);
        QVERIFY(body.at("countries").size() >= 11);
        for (const Json &entry : body.at("countries"))
            QVERIFY(entry.at("code").is_string() && entry.at("name").is_string());
    }

    void plansAreBelievable()
    {
        const Answer answer = get(QStringLiteral("api/esim/plans?country=DE&limit=100"));
        QCOMPARE(answer.status, 200);
        const Json plans = answer.json().at("plans");
        int premium = 0, essential = 0, capped = 0, shown = 0, priced = 0, currencies = 0, unpriced = 0, noDays = 0;
        std::set<std::string> seenCurrencies;
        for (const Json &plan : plans) {
            const std::string offerId = plan.at("offerId");
            const bool unlimited = plan.value("dataUnlimited", false);
            premium += unlimited && offerId.find("_ULP_") != std::string::npos;
            essential += unlimited && offerId.find("_ULE_") != std::string::npos;
            capped += !unlimited && plan.contains("dataGB");
            shown += plan.contains("priceDisplay");
            priced += plan.contains("price") && plan.at("price").contains("suggestedFixed");
            unpriced += !plan.contains("priceDisplay") && !plan.contains("price");
            noDays += !plan.contains("durationDays");
            if (plan.contains("price") && plan.at("price").contains("currency"))
                seenCurrencies.insert(plan.at("price").at("currency").get<std::string>());
        }
        currencies = int(seenCurrencies.size());
        QVERIFY(premium > 0 && essential > 0 && capped > 0);
        QVERIFY(shown > 0 && priced > 0);
        QVERIFY2(currencies >= 3, "prices in several currencies");
        QVERIFY(unpriced > 0 && noDays > 0);
    }

    void plansByExactCodeAndLimit()
    {
        QCOMPARE(get(QStringLiteral("api/esim/plans?country=GLB")).json().at("plans").size(), size_t(12));
        QCOMPARE(get(QStringLiteral("api/esim/plans?country=jp")).json().at("plans").size(), size_t(0));
        QCOMPARE(get(QStringLiteral("api/esim/plans?country=JP&limit=3")).json().at("plans").size(), size_t(3));
        QCOMPARE(get(QStringLiteral("api/esim/plans")).status, 400);
        QCOMPARE(get(QStringLiteral("api/esim/plans?country=JP"), "POST").status, 405);
        QCOMPARE(get(QStringLiteral("api/esim/other")).status, 404);
    }

    void flagsAreItsOwnPictures()
    {
        const Answer de = get(QStringLiteral("w80/de.png"));
        QCOMPARE(de.status, 200);
        QCOMPARE(de.contentType, QByteArray("image/png"));
        const QImage flag = QImage::fromData(de.bytes, "PNG");
        QCOMPARE(flag.width(), 80);
        QVERIFY(flag.height() > 0);
        QVERIFY(QImage::fromData(get(QStringLiteral("w80/fr.png")).bytes, "PNG") != flag);
        QCOMPARE(get(QStringLiteral("w80/DE.png")).status, 404);
        QCOMPARE(get(QStringLiteral("w80/../de.png")).status, 404);
    }

    void checkoutPageEscapesItsValues()
    {
        const Answer page = get(QStringLiteral("?country=J%26P&plan=%3Cscript%3E"));
        QCOMPARE(page.status, 200);
        QVERIFY(page.contentType.startsWith("text/html"));
        QVERIFY(page.bytes.contains("J&amp;P"));
        QVERIFY(page.bytes.contains("&lt;script&gt;"));
        QVERIFY(!page.bytes.contains("<script>"));
    }

    void faultsAndRequestLog()
    {
        _store.faults().script("GET", QStringLiteral("api/esim/countries"),
                               {Fault::answer(500), Fault::answer(200, "<html></html>", "text/html")});
        QCOMPARE(get(QStringLiteral("api/esim/countries")).status, 500);
        QCOMPARE(get(QStringLiteral("api/esim/countries")).contentType, QByteArray("text/html"));
        QCOMPARE(get(QStringLiteral("api/esim/countries")).status, 200);
        _store.faults().always("GET", QStringLiteral("w80/*"), Fault::close());
        QVERIFY(get(QStringLiteral("w80/de.png")).error != QNetworkReply::NoError);
        QCOMPARE(_store.requestsTo("GET", QStringLiteral("api/esim/countries")).size(), 3);
        QVERIFY(_store.requestsTo("*", QStringLiteral("w80/*")).size() >= 1);
    }
};

QTEST_GUILESS_MAIN(TestEsimStore)
#include "test_esim_store.moc"
