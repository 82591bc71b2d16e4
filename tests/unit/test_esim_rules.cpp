// The eSIM pages' rules over store entries: search, trending strip, flag
// picture, price value and text, currency symbol, title, both filters,
// picture and checkout addresses.
#include "esim/esim_plans.h"
#include "esim/esim_service.h"

#include <QTest>
#include <QUrlQuery>

#include <cmath>

using namespace duvuzero;

namespace {

// Parsing throws on malformed text, so a mistyped sample stops the test instead of passing for an
// empty entry.
Json json(const char *text)
{
    return Json::parse(text);
}

// Keeps the order of the entries, so comparing the result checks the sequence as well as the
// selection.
QStringList codes(const EsimEntries &entries)
{
    QStringList list;
    for (const Json &entry : entries)
        list.append(destinationCode(entry));
    return list;
}

QStringList offerIds(const EsimEntries &entries)
{
    QStringList list;
    for (const Json &entry : entries)
        list.append(planOfferId(entry));
    return list;
}

// A small catalogue: capped and unlimited plans, three durations.
EsimEntries filterPlans()
{
    // The first five are well formed. F has no members to filter on, G gives its numbers as text,
    // and H has a whole float for the days, half a gigabyte, and its unlimited flag as text.
    return {
        json(R"({"offerId":"A_1D_1GB","durationDays":1,"dataGB":1})"),
        json(R"({"offerId":"B_7D_5GB","durationDays":7,"dataGB":5})"),
        json(R"({"offerId":"C_7D_ULE_","durationDays":7,"dataUnlimited":true})"),
        json(R"({"offerId":"D_30D_10GB","durationDays":30,"dataGB":10})"),
        json(R"({"offerId":"E_3D_20GB","durationDays":3,"dataGB":20})"),
        json(R"({"offerId":"F_none"})"),
        json(R"({"offerId":"G_text","durationDays":"7","dataGB":"50"})"),
        json(R"({"offerId":"H_7D_half","durationDays":7.0,"dataGB":0.5,"dataUnlimited":"true"})"),
    };
}

} // namespace

// Most tests feed small JSON samples to one function each. The common rule is that absent, wrongly
// typed or out-of-range members give a neutral result such as zero or an empty address, not an
// error.
class TestEsimRules : public QObject {
    Q_OBJECT

private slots:
    void builtInListHasElevenDestinations()
    {
        QCOMPARE(codes(builtInDestinations()),
                 QStringList({"JP", "US", "GB", "DE", "FR", "IT", "ES", "CA", "AU", "SG", "AE"}));
        for (const Json &entry : builtInDestinations())
            QVERIFY(entry.at("flag").is_string() && !entry.at("flag").get<std::string>().empty());
        // CA, AU and SG drop out, and the rest keep the order of the full list.
        QCOMPARE(codes(trendingDestinations(builtInDestinations())),
                 QStringList({"JP", "US", "GB", "DE", "FR", "IT", "ES", "AE"}));
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("empty keeps all") << "" << QStringList({"JP", "US", "GB", "DE", "FR", "IT", "ES", "CA", "AU", "SG", "AE"});
        QTest::newRow("code ae") << "ae" << QStringList({"AE"});
        QTest::newRow("De finds Germany by name and code") << "De" << QStringList({"DE"});
        QTest::newRow("name part, upper case") << "UNITED" << QStringList({"US", "GB", "AE"});
        // GB is the one entry without this letter in its code or name, so ten of the eleven stay.
        QTest::newRow("code or name") << "a" << QStringList({"JP", "US", "DE", "FR", "IT", "ES", "CA", "AU", "SG", "AE"});
        // The leading blank is part of the search text, and no name has a blank before "ger".
        QTest::newRow("not trimmed") << " ger" << QStringList();
        QTest::newRow("inner blank") << "d s" << QStringList({"US"});
        // Only a truly empty text keeps the whole list; blanks are searched for like other
        // characters.
        QTest::newRow("two blanks") << "  " << QStringList();
        QTest::newRow("nothing") << "xyz" << QStringList();
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QCOMPARE(codes(searchDestinations(builtInDestinations(), text)), found);
    }

    void searchTakesAbsentOrWrongTypedMembersAsEmpty()
    {
        const EsimEntries entries{json(R"({"code":"XK"})"), json(R"({"name":"Kosovo Region"})"),
                                  json(R"({"code":7,"name":["ko"]})"), json(R"({"code":"AB","name":"Two  Blanks"})")};
        // Only "Kosovo Region" matches. "XK" has the letters in the wrong order, and the "ko"
        // inside the array is not looked at because the name has to be text.
        QCOMPARE(searchDestinations(entries, QStringLiteral("KO")).size(), size_t(1));
        QCOMPARE(codes(searchDestinations(entries, QStringLiteral("  "))), QStringList({"AB"}));
        QCOMPARE(destinationName(entries[2]), QString());
    }

    void trendingIsExactAndInListOrder()
    {
        // The lower-case "ae" and the " US" with its blank are refused, since codes are neither
        // folded nor trimmed here. ES comes before US because the input has them so, the reverse
        // of the built-in list.
        const EsimEntries entries{json(R"({"code":"ae"})"), json(R"({"code":"ES"})"), json(R"({"code":"BR"})"),
                                  json(R"({"code":" US"})"), json(R"({"code":"US"})"), json(R"({"name":"x"})")};
        QCOMPARE(codes(trendingDestinations(entries)), QStringList({"ES", "US"}));
    }

    void flagImage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        const QString base = QStringLiteral("https://flags.example/w80/");
        QTest::newRow("upper case") << "DE" << base << "https://flags.example/w80/de.png";
        QTest::newRow("trimmed and lowered") << " Jp " << base << "https://flags.example/w80/jp.png";
        // After trimming, the code must be exactly two ASCII letters. It becomes part of the path,
        // where a slash or a hash would change the address.
        QTest::newRow("three letters") << "USA" << base << "";
        QTest::newRow("empty") << "" << base << "";
        QTest::newRow("two non-letters") << "./" << base << "";
        QTest::newRow("letter and hash") << "a#" << base << "";
        QTest::newRow("non-ascii letters") << "éü" << base << "";
        // The base is checked as well: only http and https addresses give a picture.
        QTest::newRow("base not web") << "de" << "file:///w80/" << "";
        QTest::newRow("plain http") << "fr" << "http://127.0.0.1:9/w80/" << "http://127.0.0.1:9/w80/fr.png";
    }

    void flagImage()
    {
        QFETCH(QString, code);
        QFETCH(QString, base);
        QFETCH(QString, url);
        QCOMPARE(flagImageUrl(code, base).toString(), url);
    }

    void priceValue_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<double>("value");
        QTest::newRow("display text") << R"({"priceDisplay":"9.5"})" << 9.5;
        QTest::newRow("display number") << R"({"priceDisplay":12.99})" << 12.99;
        // The display price is in whole currency units, while suggestedFixed is divided by 100
        // unless a divisor is given. The price object would give 9 here, but the display value of
        // 3 is taken.
        QTest::newRow("display wins over price") << R"({"priceDisplay":"3","price":{"suggestedFixed":900}})" << 3.0;
        // A display value that is present but unusable gives 0 and does not fall back to the price
        // object, which would have given 9.
        QTest::newRow("display not a number, price ignored") << R"({"priceDisplay":"abc","price":{"suggestedFixed":900}})" << 0.0;
        QTest::newRow("display NaN text") << R"({"priceDisplay":"NaN"})" << 0.0;
        QTest::newRow("display inf text") << R"({"priceDisplay":"inf"})" << 0.0;
        // The number is too large for a double and would become infinity, so it counts as 0.
        QTest::newRow("display overflows") << R"({"priceDisplay":"1e999"})" << 0.0;
        QTest::newRow("display negative") << R"({"priceDisplay":-4})" << 0.0;
        QTest::newRow("display boolean") << R"({"priceDisplay":true})" << 0.0;
        // JSON null is treated as a missing member, so the price object is used: 250 / 100 = 2.5.
        QTest::newRow("display null is absent") << R"({"priceDisplay":null,"price":{"suggestedFixed":250}})" << 2.5;
        QTest::newRow("price default divisor") << R"({"price":{"suggestedFixed":1299}})" << 12.99;
        QTest::newRow("price divisor 1") << R"({"price":{"suggestedFixed":1500,"currencyDivisor":1}})" << 1500.0;
        // A divisor of zero or less is replaced by the default, so the division can neither fail
        // nor turn the sign.
        QTest::newRow("price divisor 0 counts as 100") << R"({"price":{"suggestedFixed":1299,"currencyDivisor":0}})" << 12.99;
        QTest::newRow("price divisor negative counts as 100") << R"({"price":{"suggestedFixed":500,"currencyDivisor":-1}})" << 5.0;
        // Numbers written as text are accepted for priceDisplay but not for suggestedFixed.
        QTest::newRow("price fixed text") << R"({"price":{"suggestedFixed":"1299"}})" << 0.0;
        QTest::newRow("price fixed negative") << R"({"price":{"suggestedFixed":-1299}})" << 0.0;
        // Both numbers are finite, but 1e300 / 1e-10 is 1e310, beyond the range of a double. The
        // quotient has to be checked too, not only its inputs.
        QTest::newRow("price huge") << R"({"price":{"suggestedFixed":1e300,"currencyDivisor":1e-10}})" << 0.0;
        QTest::newRow("price not an object") << R"({"price":"12"})" << 0.0;
        QTest::newRow("nothing") << R"({})" << 0.0;
    }

    void priceValue()
    {
        QFETCH(QString, plan);
        QFETCH(double, value);
        const double computed = _getPlanPriceValue(Json::parse(plan.toStdString()));
        QVERIFY(std::isfinite(computed));
        // QCOMPARE allows a tiny relative difference between doubles, so a result such as 1299 /
        // 100 need not match 12.99 bit for bit.
        QCOMPARE(computed, value);
    }

    void priceText_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("text");
        // A usable display text is shown as it came, so "9.5" gets no second decimal, while a
        // price worked out from suggestedFixed gets two: 950 / 100 gives 9.50.
        QTest::newRow("display as is, usd lower case") << R"({"priceDisplay":"9.5","price":{"currency":"usd"}})" << "$9.5";
        QTest::newRow("display number, euro default") << R"({"priceDisplay":12.99})" << "€12.99";
        QTest::newRow("price two decimals") << R"({"price":{"suggestedFixed":950,"currency":"usd"}})" << "$9.50";
        QTest::newRow("price defaults") << R"({"price":{"suggestedFixed":1299}})" << "€12.99";
        QTest::newRow("pound") << R"({"price":{"suggestedFixed":500,"currency":"GBP"}})" << "£5.00";
        // The two decimals stay even with a divisor of 1, so 1500 / 1 reads 1500.00.
        QTest::newRow("yen divisor 1") << R"({"price":{"suggestedFixed":1500,"currencyDivisor":1,"currency":"JPY"}})" << "¥1500.00";
        QTest::newRow("other code keeps its case") << R"({"price":{"suggestedFixed":1200,"currency":"chf"}})" << "chf 12.00";
        QTest::newRow("currency not text") << R"({"price":{"suggestedFixed":100,"currency":12}})" << "€1.00";
        QTest::newRow("nothing") << R"({})" << "€0.00";
        QTest::newRow("divisor 0") << R"({"price":{"suggestedFixed":1299,"currencyDivisor":0}})" << "€12.99";
        QTest::newRow("huge") << R"({"price":{"suggestedFixed":1e308,"currencyDivisor":1e-300}})" << "€0.00";
        // Only the amount falls back to zero; the currency is still read from the price object.
        QTest::newRow("display NaN text") << R"({"priceDisplay":"NaN","price":{"currency":"USD"}})" << "$0.00";
        QTest::newRow("display Infinity text") << R"({"priceDisplay":"Infinity"})" << "€0.00";
        // The display text must be a number before it is shown, so markup never reaches the page.
        QTest::newRow("display markup") << R"({"priceDisplay":"<b>9</b>"})" << "€0.00";
        QTest::newRow("display negative") << R"({"priceDisplay":"-3"})" << "€0.00";
    }

    void priceText()
    {
        QFETCH(QString, plan);
        QFETCH(QString, text);
        QCOMPARE(_getPriceDisplay(Json::parse(plan.toStdString())), text);
    }

    void currencySymbol_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("USD") << "USD" << "$";
        QTest::newRow("eur") << "eur" << "€";
        QTest::newRow("Gbp") << "Gbp" << "£";
        QTest::newRow("JPY") << "JPY" << "¥";
        // A code without a symbol is used itself, in its own case, followed by a blank that parts
        // it from the amount. This is also why an empty code leaves a single blank.
        QTest::newRow("chf") << "chf" << "chf ";
        QTest::newRow("empty") << "" << " ";
    }

    void currencySymbol()
    {
        QFETCH(QString, code);
        QFETCH(QString, symbol);
        QCOMPARE(_getCurrencySymbol(code), symbol);
    }

    void title_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("title");
        QTest::newRow("capped") << R"({"dataGB":5})" << "5 GB Data";
        // The markers in the offer id count only for unlimited plans, so a capped plan keeps its
        // amount as the title.
        QTest::newRow("capped with _ULP_") << R"({"dataGB":3,"offerId":"X_ULP_3"})" << "3 GB Data";
        QTest::newRow("capped without amount") << R"({})" << "0 GB Data";
        QTest::newRow("capped fraction") << R"({"dataGB":0.5})" << "0.5 GB Data";
        QTest::newRow("capped negative") << R"({"dataGB":-5})" << "0 GB Data";
        QTest::newRow("premium") << R"({"dataUnlimited":true,"offerId":"X_ULP_7"})" << "Premium Unlimited";
        // With both markers present the premium one wins, although it comes second in the id.
        QTest::newRow("both markers") << R"({"dataUnlimited":true,"offerId":"X_ULE__ULP_"})" << "Premium Unlimited";
        QTest::newRow("essential") << R"({"dataUnlimited":true,"offerId":"X_ULE_7"})" << "Essential Unlimited";
        QTest::newRow("plain unlimited") << R"({"dataUnlimited":true})" << "Unlimited Data";
        // The flag must be a JSON boolean; the text "true" leaves the plan capped.
        QTest::newRow("unlimited as text is not") << R"({"dataUnlimited":"true","dataGB":2})" << "2 GB Data";
    }

    void title()
    {
        QFETCH(QString, plan);
        QFETCH(QString, title);
        QCOMPARE(_getPlanTitle(Json::parse(plan.toStdString())), title);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{"A_1D_1GB", "B_7D_5GB", "C_7D_ULE_", "D_30D_10GB", "E_3D_20GB", "F_none", "G_text", "H_7D_half"};
        QTest::newRow("all") << "All" << "All" << all;
        QTest::newRow("1d") << "1d" << "All" << QStringList({"A_1D_1GB"});
        // Days are compared as numbers, so 7.0 equals 7, but the "7" given as text by G does not
        // count.
        QTest::newRow("7d, whole float matches") << "7d" << "All" << QStringList({"B_7D_5GB", "C_7D_ULE_", "H_7D_half"});
        QTest::newRow("10d") << "10d" << "All" << QStringList();
        QTest::newRow("30d") << "30d" << "All" << QStringList({"D_30D_10GB"});
        // F and G have no numeric amount and H has only 0.5, so all three fall below the lowest
        // limit. C has no amount either and passes because it is unlimited.
        QTest::newRow("1GB+") << "All" << "1GB+" << QStringList({"A_1D_1GB", "B_7D_5GB", "C_7D_ULE_", "D_30D_10GB", "E_3D_20GB"});
        QTest::newRow("5GB+") << "All" << "5GB+" << QStringList({"B_7D_5GB", "C_7D_ULE_", "D_30D_10GB", "E_3D_20GB"});
        QTest::newRow("10GB+") << "All" << "10GB+" << QStringList({"C_7D_ULE_", "D_30D_10GB", "E_3D_20GB"});
        QTest::newRow("Unlimited") << "All" << "Unlimited" << QStringList({"C_7D_ULE_"});
        // Both filters must hold. B lasts seven days but has only 5 GB, which leaves C.
        QTest::newRow("7d and 10GB+") << "7d" << "10GB+" << QStringList({"C_7D_ULE_"});
        QTest::newRow("1d and Unlimited") << "1d" << "Unlimited" << QStringList();
        // E does last three days, but a label outside the known set matches nothing instead of
        // being read as a number or as "All".
        QTest::newRow("unknown label") << "3d" << "All" << QStringList();
    }

    void filters()
    {
        QFETCH(QString, duration);
        QFETCH(QString, data);
        QFETCH(QStringList, shown);
        QCOMPARE(offerIds(_applyFilters(filterPlans(), duration, data)), shown);
    }

    void labelsInPageOrder()
    {
        // These texts are also what the filters compare against, so a changed label needs the same
        // change there.
        QCOMPARE(durationLabels(), QStringList({"All", "1d", "7d", "10d", "15d", "30d"}));
        QCOMPARE(dataLabels(), QStringList({"All", "1GB+", "5GB+", "10GB+", "Unlimited"}));
    }

    void sortIsAscendingAndStable()
    {
        const EsimEntries plans{
            json(R"({"offerId":"a","priceDisplay":"9.5"})"),
            json(R"({"offerId":"b"})"),
            json(R"({"offerId":"c","price":{"suggestedFixed":500}})"),
            json(R"({"offerId":"d","priceDisplay":"oops"})"),
            json(R"({"offerId":"e","price":{"suggestedFixed":950}})"),
            json(R"({"offerId":"f","price":{"suggestedFixed":1,"currencyDivisor":0}})"),
        };
        // The values are 9.5, 0, 5, 0, 9.5 and 0.01 for a to f. The ties b and d at zero, and a
        // and e at 9.5, stay in input order, which an unstable sort would not promise.
        QCOMPARE(offerIds(sortPlansByPrice(plans)), QStringList({"b", "d", "f", "c", "a", "e"}));
    }

    void counts()
    {
        // The count is held as a floating-point number but printed without decimals when it is
        // whole.
        QCOMPARE(countText(planDurationDays(json(R"({"durationDays":30})"))), QStringLiteral("30"));
        QCOMPARE(countText(planDurationDays(json(R"({"durationDays":"30"})"))), QStringLiteral("0"));
        // The value is finite but far too large for a data amount, so it is shown as zero and not
        // as a long row of digits.
        QCOMPARE(countText(planDataGb(json(R"({"dataGB":1e300})"))), QStringLiteral("0"));
    }

    void pictures()
    {
        QCOMPARE(planImageUrl(json("{\"imageUrl\":\"https://img.example/jp.jpg\"}")).toString(),
                 QStringLiteral("https://img.example/jp.jpg"));
        // Only http and https pictures are accepted; other schemes give an empty address, the same
        // result as a missing or wrongly typed member.
        QVERIFY(planImageUrl(json("{\"imageUrl\":\"javascript:alert(1)\"}")).isEmpty());
        QVERIFY(planImageUrl(json("{\"imageUrl\":\"file:///etc/passwd\"}")).isEmpty());
        QVERIFY(planImageUrl(json(R"({"imageUrl":5})")).isEmpty());
        const EsimEntries plans{json(R"({})"), json(R"({"imageUrl":"data:image/png;base64,AA"})"),
                                json("{\"imageUrl\":\"http://img.example/a.png\"}"),
                                json("{\"imageUrl\":\"https://img.example/b.png\"}")};
        // The header takes the first plan with a usable picture: the first has none, the data
        // address of the second is refused, and the third is chosen before the fourth.
        QCOMPARE(headerImageUrl(plans).toString(), QStringLiteral("http://img.example/a.png"));
        QVERIFY(headerImageUrl({}).isEmpty());
    }

    void checkout_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("offerId");
        QTest::addColumn<QString>("url");
        QTest::newRow("ordinary values unchanged") << "JP" << "JP_7D_5GB_ULP_X" << "https://shop.example/?country=JP&plan=JP_7D_5GB_ULP_X";
        // The code keeps its case here, unlike in flag addresses, and an empty offer id still
        // leaves its key in the query.
        QTest::newRow("lower case code") << "jp" << "" << "https://shop.example/?country=jp&plan=";
        // Without escaping, the ampersand in "J&P" would end the country value and begin a third
        // parameter.
        QTest::newRow("ampersand and equals") << "J&P" << "a=b&c" << "https://shop.example/?country=J%26P&plan=a%3Db%26c";
        QTest::newRow("hash and space") << "J P" << "x#y" << "https://shop.example/?country=J%20P&plan=x%23y";
        // A bare plus is often read as a blank in a query, so it has to be escaped. Other
        // characters go out as their UTF-8 bytes, so Ü becomes %C3%9C.
        QTest::newRow("non-ascii and plus") << "Ü" << "a+b/ç" << "https://shop.example/?country=%C3%9C&plan=a%2Bb%2F%C3%A7";
    }

    void checkout()
    {
        QFETCH(QString, code);
        QFETCH(QString, offerId);
        QFETCH(QString, url);
        const QUrl built = checkoutUrl(code, offerId, QStringLiteral("https://shop.example/"));
        // The fully encoded form is compared because the default text form may show some escapes
        // decoded and hide a missing one.
        QCOMPARE(built.toString(QUrl::FullyEncoded), url);
        QCOMPARE(built.host(), QStringLiteral("shop.example"));
        QVERIFY(!built.hasFragment());
        const QUrlQuery query(built);
        // Reading the address back must give exactly two items with the original values, which
        // shows that no character of the input acted as a separator.
        QCOMPARE(query.queryItems().size(), 2);
        QCOMPARE(query.queryItemValue(QStringLiteral("country"), QUrl::FullyDecoded), code);
        QCOMPARE(query.queryItemValue(QStringLiteral("plan"), QUrl::FullyDecoded), offerId);
    }

    void checkoutOnlyOverWeb()
    {
        // The base address is held to the same schemes as the pictures, and a refused one gives an
        // empty address without the query.
        QVERIFY(checkoutUrl(QStringLiteral("JP"), QStringLiteral("x"), QStringLiteral("file:///tmp/")).isEmpty());
        QVERIFY(checkoutUrl(QStringLiteral("JP"), QStringLiteral("x"), QStringLiteral("javascript:go()")).isEmpty());
        QVERIFY(!checkoutUrl(QStringLiteral("JP"), QStringLiteral("x"), QStringLiteral("http://127.0.0.1:8/")).isEmpty());
    }

    void storeAnswers_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("count"); // -1: unusable
        QTest::newRow("list") << R"({"ok":true,"countries":[{"code":"JP"},{"code":"FR"}]})" << 2;
        // An empty list is a proper answer with no entries and must stay distinct from an unusable
        // one.
        QTest::newRow("empty list") << R"({"ok":true,"countries":[]})" << 0;
        QTest::newRow("ok false") << R"({"ok":false,"countries":[{"code":"JP"}]})" << -1;
        QTest::newRow("ok as text") << R"({"ok":"true","countries":[]})" << -1;
        QTest::newRow("ok absent") << R"({"countries":[]})" << -1;
        QTest::newRow("countries absent") << R"({"ok":true})" << -1;
        QTest::newRow("countries null") << R"({"ok":true,"countries":null})" << -1;
        QTest::newRow("countries an object") << R"({"ok":true,"countries":{"code":"JP"}})" << -1;
        // One bad element rejects the whole answer; the good entries are not returned alone.
        QTest::newRow("an element not an object") << R"({"ok":true,"countries":[{"code":"JP"},"FR"]})" << -1;
        // The body must be an object holding both members, so a bare list is refused even when its
        // entries are well formed.
        QTest::newRow("array body") << R"([{"code":"JP"}])" << -1;
    }

    void storeAnswers()
    {
        QFETCH(QString, body);
        QFETCH(int, count);
        const auto entries = EsimService::answerEntries(Json::parse(body.toStdString()), "countries");
        // Folds the optional into one number, so "no answer" (-1) and "no entries" (0) can share a
        // column.
        QCOMPARE(entries.has_value() ? int(entries->size()) : -1, count);
    }
};

// The guiless main sets up only a core application, so these tests run without a display.
QTEST_GUILESS_MAIN(TestEsimRules)
#include "test_esim_rules.moc"
