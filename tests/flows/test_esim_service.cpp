// EsimService against the development eSIM store on the manual clock: the
// store's lists, every fallback, the 10 s limit, values that keep the
// address's structure, and requests that carry nothing of ours.
#include "esim/esim_service.h"
#include "panel/one_shot.h"
#include "support/esim_fixture.h"
#include "support/queued_events.h"

#include <QImage>
#include <QTest>
#include <QUrlQuery>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using devpanel::Fault;

namespace {

// Runs one store request and keeps its result for the test to wait on.
struct Load {
    // Empty until the request has finished, which keeps "no answer yet" apart from an answer that
    // is an empty list.
    std::optional<EsimEntries> result;
    // Must stay declared after result. Members are initialised in order, and the coroutine starts
    // running while task is being initialised, so result has to exist before run() can write to
    // it.
    QCoro::Task<> task;

    // Both factories return a temporary directly, so the object is built in the caller's variable
    // and never moved. That keeps the pointer given to run() valid; naming a local Load here and
    // returning it could leave the coroutine writing to a dead object.
    static Load countries() { return Load(std::nullopt); }
    static Load plans(const QString &code) { return Load(code); }

private:
    explicit Load(std::optional<QString> code) : task(run(this, std::move(code))) {}

    // Takes the code by value, so the coroutine frame owns its copy across the suspension. An
    // empty optional selects the destinations, a filled one the plans for that code.
    static QCoro::Task<> run(Load *self, std::optional<QString> code)
    {
        // GCC 12 miscompiles co_await inside a conditional expression.
        if (code)
            self->result = co_await EsimService::getPlans(*code);
        else
            self->result = co_await EsimService::getCountries();
    }
};

// Reduces entries to their destination codes and keeps their order, so one compare checks content
// and sequence together.
QStringList codes(const EsimEntries &entries)
{
    QStringList list;
    for (const Json &entry : entries)
        list.append(destinationCode(entry));
    return list;
}

// The fallback list in its exact order. The tests compare the whole list, so a reordered, added or
// dropped destination fails them as well.
const QStringList builtInCodes{"JP", "US", "GB", "DE", "FR", "IT", "ES", "CA", "AU", "SG", "AE"};

// The headers Qt's network access adds by itself; anything else would be ours.
bool isTransportHeader(const QByteArray &name)
{
    // Kept in lower case because isTransportHeader() lowers the name before looking it up; header
    // names are not case-sensitive.
    static const QList<QByteArray> transport{"host", "connection", "accept-encoding", "accept-language", "user-agent"};
    return transport.contains(name.toLower());
}

} // namespace

class TestEsimService : public QObject {
    Q_OBJECT

private slots:
    void countriesFromTheStore()
    {
        EsimFixture esim;
        Load load = Load::countries();
        QTRY_VERIFY(load.result.has_value());
        QCOMPARE(load.result->size(), esim.store.catalogue().countries().size());
        // Compares the whole first entry, not just its code, so the fields must come through
        // unchanged.
        QVERIFY(load.result->front() == esim.store.catalogue().countries().front());
        QVERIFY(codes(*load.result).contains(QStringLiteral("GLB")));
        QCOMPARE(esim.store.requestsTo("GET", QStringLiteral("api/esim/countries")).size(), 1);
    }

    void emptyListIsTheStoresAnswer()
    {
        EsimFixture esim;
        // A valid answer with no entries is a result in its own right. It must not be mistaken for
        // a failure and replaced by the built-in list.
        esim.store.catalogue().setCountries(Json::array());
        Load load = Load::countries();
        QTRY_VERIFY(load.result.has_value());
        QVERIFY(load.result->empty());
    }

    void unusableAnswersGiveTheBuiltInList_data()
    {
        QTest::addColumn<Fault>("fault");
        // The list in this body is well formed, so the false "ok" is the one reason to refuse it.
        // If it were ignored, the result would be JP alone instead of the eleven built-in codes.
        QTest::newRow("ok false") << Fault::answer(200, R"({"ok":false,"countries":[{"code":"JP","name":"Japan"}]})");
        QTest::newRow("countries not an array") << Fault::answer(200, R"({"ok":true,"countries":{"code":"JP"}})");
        QTest::newRow("countries absent") << Fault::answer(200, R"({"ok":true})");
        // One entry of the wrong kind is enough to discard the answer and fall back.
        QTest::newRow("an entry not an object") << Fault::answer(200, R"({"ok":true,"countries":["JP"]})");
        QTest::newRow("html") << Fault::answer(200, "<!DOCTYPE html><html><body>Maintenance</body></html>", "text/html");
        QTest::newRow("status 500") << Fault::answer(500, R"({"ok":true,"countries":[]})");
        // The body would be accepted with status 200 and give an empty list. Getting the built-in
        // list instead shows that 201 is refused too, although it is a success status.
        QTest::newRow("status 201") << Fault::answer(201, R"({"ok":true,"countries":[]})");
        QTest::newRow("connection closed") << Fault::close();
        // Blanks before a JSON value are legal, so the body still parses; it is 1026 bytes over
        // the limit, 1024 blanks and the two braces.
        QTest::newRow("huge body") << Fault::answer(200, QByteArray(EsimService::maxBodyBytes + 1024, ' ') + "{}");
    }

    void unusableAnswersGiveTheBuiltInList()
    {
        QFETCH(Fault, fault);
        EsimFixture esim;
        // The fault stays in force for the whole test, so a repeated request would meet it too and
        // could not hide the fallback.
        esim.store.faults().always("GET", QStringLiteral("api/esim/countries"), fault);
        Load load = Load::countries();
        QTRY_VERIFY(load.result.has_value());
        QCOMPARE(codes(*load.result), builtInCodes);
    }

    void plansForAThreeLetterCode()
    {
        EsimFixture esim;
        Load load = Load::plans(QStringLiteral("GLB"));
        QTRY_VERIFY(load.result.has_value());
        QVERIFY(!load.result->empty());
        QCOMPARE(planOfferId(load.result->front()).left(4), QStringLiteral("GLB_"));
        const auto sent = esim.store.requestsTo("GET", QStringLiteral("api/esim/plans"));
        QCOMPARE(sent.size(), 1);
        // Comparing the encoded text fixes the order of the two parameters and the limit of 100 as
        // well as the code.
        QCOMPARE(sent[0].query.toString(QUrl::FullyEncoded), QStringLiteral("country=GLB&limit=100"));
    }

    void lowerCaseCodeIsSentUnchanged()
    {
        EsimFixture esim;
        Load load = Load::plans(QStringLiteral("jp"));
        QTRY_VERIFY(load.result.has_value());
        QVERIFY(load.result->empty()); // the store lists "JP", not "jp"
        // value(0) gives a default-made request when none was sent, so the compare fails instead
        // of reading past the end of the list.
        QCOMPARE(esim.store.requestsTo("GET", QStringLiteral("api/esim/plans")).value(0).query.queryItemValue(
                     QStringLiteral("country")),
                 QStringLiteral("jp"));
    }

    void unusablePlanAnswersGiveNoPlans_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("ok false") << Fault::answer(200, R"({"ok":false,"plans":[{"offerId":"x"}]})");
        QTest::newRow("plans not an array") << Fault::answer(200, R"({"ok":true,"plans":"none"})");
        // The first plan is usable and the second is the number 7. The expected result is empty,
        // so the good plan is not kept on its own.
        QTest::newRow("a plan not an object") << Fault::answer(200, R"({"ok":true,"plans":[{"offerId":"x"},7]})");
        QTest::newRow("html") << Fault::answer(200, "<html>busy</html>", "text/html");
        QTest::newRow("status 500") << Fault::answer(500);
    }

    void unusablePlanAnswersGiveNoPlans()
    {
        QFETCH(Fault, fault);
        EsimFixture esim;
        esim.store.faults().always("GET", QStringLiteral("api/esim/plans"), fault);
        Load load = Load::plans(QStringLiteral("JP"));
        QTRY_VERIFY(load.result.has_value());
        QVERIFY(load.result->empty());
    }

    void silentStoreGivesTheFallbackAfterTenSeconds_data()
    {
        QTest::addColumn<bool>("plans");
        QTest::newRow("destinations: the built-in list") << false;
        QTest::newRow("plans: none") << true;
    }

    void silentStoreGivesTheFallbackAfterTenSeconds()
    {
        QFETCH(bool, plans);
        EsimFixture esim;
        const QString path = plans ? QStringLiteral("api/esim/plans") : QStringLiteral("api/esim/countries");
        esim.store.faults().always("GET", path, Fault::hang());
        Load load = plans ? Load::plans(QStringLiteral("JP")) : Load::countries();
        // Waits until the store has the request before moving the clock, so that the time limit is
        // already running.
        QTRY_COMPARE(esim.store.requestsTo("GET", path).size(), 1);
        // 9999 ms must leave the result unset and the next 1 ms, 10000 in all, must bring the
        // fallback. Testing both sides catches a limit that is too short as well as one that is
        // too long.
        esim.world.clock.advance(9999ms);
        runQueuedEvents();
        QVERIFY(!load.result.has_value());
        esim.world.clock.advance(1ms);
        QTRY_VERIFY(load.result.has_value());
        // With no plans the code list is empty; for the destinations it must equal the built-in
        // list.
        QCOMPARE(codes(*load.result), plans ? QStringList() : builtInCodes);
    }

    void codeKeepsTheAddressStructure_data()
    {
        QTest::addColumn<QString>("code");
        // Unescaped, this would read as country=J, limit=1 and limit=100: three parameters instead
        // of two, and the wrong code.
        QTest::newRow("ampersand") << "J&limit=1";
        // An unescaped hash would start the fragment, which is not sent, so the store would see
        // country=JP and no limit.
        QTest::newRow("hash") << "JP#top";
        // A plus sign is read as a blank in form-encoded queries, so the two characters have to
        // stay distinguishable.
        QTest::newRow("space and plus") << "J P+1";
        QTest::newRow("non-ascii") << "Türkiye/ü";
    }

    void codeKeepsTheAddressStructure()
    {
        QFETCH(QString, code);
        EsimFixture esim;
        // The plan is filed under the exact code. Receiving one plan therefore shows that the
        // store decoded the parameter back to the same text.
        esim.store.catalogue().setPlans(code, Json::array({Json{{"offerId", "ODD_7D_1GB"}, {"durationDays", 7}}}));
        Load load = Load::plans(code);
        QTRY_VERIFY(load.result.has_value());
        QCOMPARE(load.result->size(), size_t(1));
        const auto sent = esim.store.requestsTo("GET", QStringLiteral("api/esim/plans"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].path, QStringLiteral("/api/esim/plans"));
        // Exactly two parameters: nothing in the code may have split off into a third or swallowed
        // the limit.
        QCOMPARE(sent[0].query.queryItems().size(), 2);
        QCOMPARE(sent[0].query.queryItemValue(QStringLiteral("country"), QUrl::FullyDecoded), code);
        QCOMPARE(sent[0].query.queryItemValue(QStringLiteral("limit")), QStringLiteral("100"));
    }

    void checkoutPageGetsCodeAndOfferIntact()
    {
        EsimFixture esim;
        const QString code = QStringLiteral("A&B #Ü");
        // If it were pasted in raw, the plan would end at "X_ULP_", a second "plan" parameter
        // would follow with "free", and "#1" would become the fragment.
        const QString offerId = QStringLiteral("X_ULP_&plan=free#1");
        OneShotRequest request;
        request.url = checkoutUrl(code, offerId);
        QVERIFY(request.url.toString().startsWith(esim.store.checkoutUrl()));
        std::optional<HttpResponse> response;
        // The lambda captures nothing and takes the request by value, so the coroutine frame owns
        // what it needs after the first suspension. The result goes through a pointer to a local
        // of the test, which waits for it below.
        auto send = [](OneShotRequest request, std::optional<HttpResponse> *into) -> QCoro::Task<> {
            *into = co_await sendOneShot(std::move(request));
        };
        auto task = send(request, &response);
        QTRY_VERIFY(response.has_value());
        QCOMPARE(response->status, 200);
        const auto sent = esim.store.requests().value(0);
        QCOMPARE(sent.path, QStringLiteral("/"));
        QCOMPARE(sent.query.queryItems().size(), 2);
        QCOMPARE(sent.query.queryItemValue(QStringLiteral("country"), QUrl::FullyDecoded), code);
        QCOMPARE(sent.query.queryItemValue(QStringLiteral("plan"), QUrl::FullyDecoded), offerId);
    }

    void flagsComeFromTheStoreAtEightyPixels()
    {
        EsimFixture esim;
        OneShotRequest request;
        request.url = flagImageUrl(QStringLiteral("DE"));
        QCOMPARE(request.url.toString(), esim.store.flagImageUrl() + QStringLiteral("de.png"));
        // A destination that is not a single country has no flag, and an empty address tells the
        // caller so.
        QVERIFY(flagImageUrl(QStringLiteral("GLB")).isEmpty());
        std::optional<QByteArray> body;
        auto fetch = [](OneShotRequest request, std::optional<QByteArray> *into) -> QCoro::Task<> {
            // The response text is turned back into bytes as Latin-1, which works if each byte
            // became one character. Decoding the body as UTF-8 would already damage the 0x89 byte
            // that opens a PNG, and the width check below would fail.
            const HttpResponse response = co_await sendOneShot(std::move(request));
            *into = response.status == 200 ? response.text.toLatin1() : QByteArray();
        };
        auto task = fetch(request, &body);
        QTRY_VERIFY(body.has_value());
        const QImage flag = QImage::fromData(*body, "PNG");
        // Also covers a picture that could not be decoded: a null QImage has width 0.
        QCOMPARE(flag.width(), 80);
    }

    void storeRequestsCarryNothingOfOurs()
    {
        EsimFixture esim;
        Load countries = Load::countries();
        Load plans = Load::plans(QStringLiteral("JP"));
        QTRY_VERIFY(countries.result.has_value() && plans.result.has_value());
        QCOMPARE(esim.store.requests().size(), 2);
        const QList<QByteArray> secrets{esim.guestToken.toUtf8(), QByteArray("access-token-for-the-panel-only"),
                                        Settings::instance().appKey.toUtf8(), Settings::instance().apiToken.toUtf8()};
        // Checks every header the store received: its name must be on the transport list and its
        // value must contain none of the secrets, so one smuggled into an expected header such as
        // the user agent is caught too.
        for (const auto &request : esim.store.requests()) {
            for (const auto &[name, value] : request.headers) {
                QVERIFY2(isTransportHeader(name), name.constData());
                for (const QByteArray &secret : secrets)
                    QVERIFY(!value.contains(secret));
            }
            QVERIFY(request.body.isEmpty());
        }
        // The eSIM calls must not touch the panel at all, not even to look something up first.
        QVERIFY(esim.world.panel.requests().isEmpty());
    }
};

// No GUI application is needed: QImage decodes pictures without one.
QTEST_GUILESS_MAIN(TestEsimService)
#include "test_esim_service.moc"
