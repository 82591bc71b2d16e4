// The development eSIM store answered over real loopback HTTP: a catalogue
// that reads like a real store's, the checkout page, faults and the request
// log (its pictures: test_devpanel_pictures.cpp).

#include "esim_store.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

using namespace duvuzero::devpanel;

namespace {

// Runs one EsimStore on a loopback port for the whole test class and judges it by its HTTP
// replies. The tests send their requests through get(), which waits in a local event loop and
// flattens the reply into an Answer, whose body is then parsed as JSON or searched as raw bytes.
// readPrice() reduces a plan to an amount and a currency for the catalogue checks. The store's
// faults and request log are shared state, so init() empties both before each test.
struct Answer {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray contentType;
    QByteArray bytes;
    Json json() const { return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false); }
};

// A plan's price as the plans page reads it: "priceDisplay" when present,
// else "price" ("suggestedFixed" / "currencyDivisor", 100 by default), the
// currency of "price" or the euro.
struct StorePrice {
    double value = 0;
    std::string currency = "EUR";
    bool agrees = true;  // a ready amount matches the price object and has the currency's decimals
};

// With "suggestedFixed" 1299 and divisor 100 the object gives 12.99, so a ready amount of "12.99"
// agrees and "13.99" does not.
StorePrice readPrice(const Json &plan)
{
    StorePrice price;
    // A plan without "price" yields null here, which leaves the object's amount at 0 and the
    // currency at the euro.
    const Json object = plan.value("price", Json());
    double fromObject = 0;
    int divisor = 100;
    if (object.is_object()) {
        divisor = object.value("currencyDivisor", 100);
        // The default 0.0 makes value() return a double, so 1299 / 100 gives 12.99 and not the
        // integer 12.
        fromObject = object.value("suggestedFixed", 0.0) / divisor;
        price.currency = object.value("currency", std::string("EUR"));
    }
    const Json display = plan.value("priceDisplay", Json());
    // With no ready amount there is nothing to compare, so `agrees` stays true. If the price
    // object is missing as well, the value stays 0 and fails the caller's check for a positive
    // price.
    if (display.is_null()) {
        price.value = fromObject;
        return price;
    }
    // A ready amount is a text such as 12.99 (or 1480 where there is no minor unit).
    const QString text = display.is_string() ? QString::fromStdString(display.get<std::string>()) : QString();
    // Digits with either no decimals or exactly two: "12.9" and "1,480" both fail.
    static const QRegularExpression amount(QStringLiteral("^[0-9]+(\\.[0-9]{2})?$"));
    price.value = text.toDouble();
    // The point must be there exactly when the divisor is not 1: "1480" passes with divisor 1,
    // "12" fails with divisor 100. The tolerance of half a hundredth absorbs rounding in the
    // doubles, and the comparison is left out when the object has no "suggestedFixed".
    price.agrees = amount.match(text).hasMatch() && text.contains(QLatin1Char('.')) == (divisor != 1)
        && (!object.is_object() || !object.contains("suggestedFixed") || qAbs(price.value - fromObject) < 0.005);
    return price;
}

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
        // finished() is emitted for failed requests too, so a refused or dropped connection also
        // ends the wait.
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer;
        answer.error = reply->error();
        // When no HTTP response arrived the attribute is unset and toInt() gives 0, so a closed
        // connection shows up as status 0 with an error.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.contentType = reply->rawHeader("Content-Type");
        answer.bytes = reply->readAll();
        reply->deleteLater();
        return answer;
    }

private slots:
    // When this check fails Qt Test runs none of the test functions, so they can rely on a valid
    // port.
    void initTestCase() { QVERIFY(_store.start() != 0); }

    void init()
    {
        // A fault left over from one test would change the answers in the next, and old log
        // entries would break the exact count of three in faultsAndRequestLog().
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

    // Every destination's plans read like a real store's: each has a
    // validity and a data amount of the usual kinds, a positive price in the
    // one currency of the destination (as the client reads it), a ready
    // amount that agrees with the price, and more data costs more.
    void plansReadLikeARealStore()
    {
        const Json countries = get(QStringLiteral("api/esim/countries")).json();
        QVERIFY(countries.is_object() && countries.contains("countries"));
        const std::set<int> validities{1, 3, 5, 7, 10, 14, 15, 30, 60, 90, 180, 365};
        for (const Json &entry : countries.at("countries")) {
            const QString code = QString::fromStdString(entry.at("code").get<std::string>());
            const Json plans = get(QStringLiteral("api/esim/plans?country=") + code).json().value("plans", Json::array());
            QVERIFY2(plans.size() >= 6, qPrintable(code));
            // Both sets start empty for each destination: an offer id has to be unique within its
            // country, not across the catalogue.
            std::set<std::string> offerIds, currencies;
            std::map<int, std::vector<std::pair<int, double>>> byValidity;  // data (unlimited last), price
            for (const Json &plan : plans) {
                const std::string offerId = plan.value("offerId", std::string());
                const QString where = code + QLatin1Char(' ') + QString::fromStdString(offerId);
                // insert().second is false for an id already seen, so an empty id and a repeated
                // one both fail here.
                QVERIFY2(!offerId.empty() && offerIds.insert(offerId).second, qPrintable(where));
                const Json days = plan.value("durationDays", Json());
                // The type is tested first because get<int>() on a missing, null value would throw
                // instead of failing with the plan's name.
                QVERIFY2(days.is_number_integer() && validities.count(days.get<int>()), qPrintable(where));
                // A missing flag reads as null, which is not equal to true, so such a plan counts
                // as limited and needs a valid "dataGB".
                const bool unlimited = plan.value("dataUnlimited", Json()) == true;
                const Json data = plan.value("dataGB", Json());
                QVERIFY2(unlimited || (data.is_number_integer() && data.get<int>() >= 1 && data.get<int>() <= 100), qPrintable(where));

                const StorePrice price = readPrice(plan);
                QVERIFY2(price.value > 0, qPrintable(where));
                QVERIFY2(price.agrees, qPrintable(where));
                static const QRegularExpression isoCode(QStringLiteral("^[A-Z]{3}$"));
                QVERIFY2(isoCode.match(QString::fromStdString(price.currency)).hasMatch(), qPrintable(where));
                currencies.insert(price.currency);
                // 1000 lies above the 100 GB limit checked earlier, so an unlimited plan sorts
                // after the limited ones and must also cost the most.
                byValidity[days.get<int>()].push_back({unlimited ? 1000 : data.get<int>(), price.value});
            }
            QVERIFY2(currencies.size() == 1, qPrintable(code + QStringLiteral(": several currencies")));
            // Prices are compared only between plans of equal validity; 10 GB for 7 days may well
            // cost less than 5 GB for 30 days.
            for (auto &[days, offers] : byValidity) {
                std::sort(offers.begin(), offers.end());
                // Both comparisons are strict. 5 GB at 9.99 followed by 10 GB at 14.99 passes,
                // while two 5 GB offers of the same validity fail whatever they cost. A validity
                // with a single offer has nothing to compare.
                for (size_t i = 1; i < offers.size(); ++i)
                    QVERIFY2(offers[i - 1].first < offers[i].first && offers[i - 1].second < offers[i].second,
                             qPrintable(code + QStringLiteral(": %1 days").arg(days)));
            }
        }
    }

    void plansByExactCodeAndLimit()
    {
        QCOMPARE(get(QStringLiteral("api/esim/plans?country=GLB")).json().at("plans").size(), size_t(12));
        // The lower-case code matches no destination, and the reply is still an object with an
        // empty "plans" list.
        QCOMPARE(get(QStringLiteral("api/esim/plans?country=jp")).json().at("plans").size(), size_t(0));
        QCOMPARE(get(QStringLiteral("api/esim/plans?country=JP&limit=3")).json().at("plans").size(), size_t(3));
        QCOMPARE(get(QStringLiteral("api/esim/plans")).status, 400);
        QCOMPARE(get(QStringLiteral("api/esim/plans?country=JP"), "POST").status, 405);
        QCOMPARE(get(QStringLiteral("api/esim/other")).status, 404);
    }

    void checkoutPageEscapesItsValues()
    {
        // %26 keeps the ampersand inside the country value; a bare one would start a new
        // parameter. Decoded, the values are J&P and a script tag, which the page must show as
        // text.
        const Answer page = get(QStringLiteral("?country=J%26P&plan=%3Cscript%3E"));
        QCOMPARE(page.status, 200);
        QVERIFY(page.contentType.startsWith("text/html"));
        QVERIFY(page.bytes.contains("J&amp;P"));
        QVERIFY(page.bytes.contains("&lt;script&gt;"));
        QVERIFY(!page.bytes.contains("<script>"));
    }

    void faultsAndRequestLog()
    {
        // The scripted answers are used up in order, one per request, so the third request gets
        // the store's normal reply again.
        _store.faults().script("GET", QStringLiteral("api/esim/countries"),
                               {Fault::answer(500), Fault::answer(200, "<html></html>", "text/html")});
        QCOMPARE(get(QStringLiteral("api/esim/countries")).status, 500);
        QCOMPARE(get(QStringLiteral("api/esim/countries")).contentType, QByteArray("text/html"));
        QCOMPARE(get(QStringLiteral("api/esim/countries")).status, 200);
        _store.faults().always("GET", QStringLiteral("w80/*"), Fault::close());
        QVERIFY(get(QStringLiteral("w80/de.png")).error != QNetworkReply::NoError);
        // The two scripted answers are counted along with the normal one, so the log covers
        // requests that met a fault.
        QCOMPARE(_store.requestsTo("GET", QStringLiteral("api/esim/countries")).size(), 3);
        // Only a lower bound is checked here, which leaves room for the HTTP client to repeat a
        // request whose connection was closed.
        QVERIFY(_store.requestsTo("*", QStringLiteral("w80/*")).size() >= 1);
    }
};

// The network classes need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestEsimStore)
#include "test_esim_store.moc"
