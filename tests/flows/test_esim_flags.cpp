// The flag cache against the development eSIM store on the manual clock:
// one request per flag however many rows ask, nothing asked again once
// known, failures not remembered, and only small web pictures taken.
#include "esim/esim_destinations.h"
#include "esim/esim_flag_cache.h"
#include "esim/esim_service.h"
#include "support/esim_fixture.h"
#include "support/queued_events.h"

#include <QBuffer>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;
using devpanel::Fault;

namespace {

// The answers one request gets, in order.
struct Answers {
    QList<QImage> images;
    // The returned callback holds a pointer to this object, so an Answers must outlive the
    // requests it was handed to. A failed request also adds an entry, a null image, so the list
    // size counts answers and not pictures.
    EsimFlagCache::Done collect()
    {
        return [this](const QImage &image) { images.append(image); };
    }
};

// Encodes a real PNG of the given size in memory, so that a refused picture is refused for its
// dimensions and not for broken data.
QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestEsimFlags : public QObject {
    Q_OBJECT

private slots:
    // The cache is one instance shared by the whole process. Without this, a picture kept by one
    // test would answer the next one and its request counts would be off.
    void init() { EsimFlagCache::instance().clear(); }

    void oneRequestPerFlagThenKept()
    {
        EsimFixture esim;
        const QUrl url = flagImageUrl(QStringLiteral("DE"));
        QCOMPARE(url.path(), QStringLiteral("/w80/de.png"));
        Answers rows;
        // All three rows ask before the test turns the event loop, so the second and third find
        // the first request still under way and must join it.
        for (int row = 0; row < 3; ++row)
            EsimFlagCache::instance().request(url, rows.collect());
        QTRY_COMPARE(rows.images.size(), 3);
        QCOMPARE(rows.images.front().width(), 80);
        QCOMPARE(esim.store.requestsTo("GET", QStringLiteral("w80/*")).size(), 1);

        // A later visit gets the picture at once, without a request.
        Answers later;
        EsimFlagCache::instance().request(url, later.collect());
        // A plain QCOMPARE, not QTRY_COMPARE: a kept picture has to be delivered before request()
        // returns.
        QCOMPARE(later.images.size(), 1);
        QVERIFY(!later.images.front().isNull());
        QCOMPARE(esim.store.requestsTo("GET", QStringLiteral("w80/*")).size(), 1);
    }

    void failureIsNotKept_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("404") << Fault::answer(404);
        QTest::newRow("not a picture") << Fault::answer(200, "<html>no</html>", "text/html");
        QTest::newRow("too large a picture") << Fault::answer(200, png({1200, 10}), "image/png");
    }

    void failureIsNotKept()
    {
        QFETCH(Fault, fault);
        EsimFixture esim;
        // The script holds one fault, so the first request fails and the second gets the store's
        // normal picture.
        esim.store.faults().script("GET", QStringLiteral("w80/*"), {fault});
        const QUrl url = flagImageUrl(QStringLiteral("FR"));
        Answers first;
        EsimFlagCache::instance().request(url, first.collect());
        QTRY_COMPARE(first.images.size(), 1);
        QVERIFY(first.images.front().isNull());
        QVERIFY(!EsimFlagCache::instance().contains(url));

        Answers second;
        EsimFlagCache::instance().request(url, second.collect());
        QTRY_COMPARE(second.images.size(), 1);
        QVERIFY(!second.images.front().isNull());
        // Two requests in total show that the failure was asked again. One would mean that the
        // null answer had been kept.
        QCOMPARE(esim.store.requestsTo("GET", QStringLiteral("w80/*")).size(), 2);
    }

    void silentStoreEndsAfterTheTimeLimit()
    {
        EsimFixture esim;
        esim.store.faults().always("GET", QStringLiteral("w80/*"), Fault::hang());
        Answers answers;
        EsimFlagCache::instance().request(flagImageUrl(QStringLiteral("IT")), answers.collect());
        // The clock is moved after the request has reached the store, so the limit is already
        // being counted when the time jumps.
        QTRY_COMPARE(esim.store.requestsTo("GET", QStringLiteral("w80/*")).size(), 1);
        // One millisecond short of the limit must still give no answer. The queued events are run
        // so that an early one would show up here.
        esim.world.clock.advance(EsimService::timeLimit - 1ms);
        runQueuedEvents();
        QVERIFY(answers.images.isEmpty());
        esim.world.clock.advance(1ms);
        QTRY_COMPARE(answers.images.size(), 1);
        QVERIFY(answers.images.front().isNull());
    }

    void onlyWebAddressesAreAsked()
    {
        EsimFixture esim;
        Answers answers;
        // A local file, an inline picture and an empty address. The plain compare below needs all
        // three answered, with null images, before request() returns.
        for (const QString &address : {QStringLiteral("file:///etc/hostname"), QStringLiteral("data:image/png;base64,AA"), QString()})
            EsimFlagCache::instance().request(QUrl(address), answers.collect());
        QCOMPARE(answers.images.size(), 3);
        for (const QImage &image : answers.images)
            QVERIFY(image.isNull());
        QVERIFY(esim.store.requests().isEmpty());
    }
};

QTEST_MAIN(TestEsimFlags)
#include "test_esim_flags.moc"
