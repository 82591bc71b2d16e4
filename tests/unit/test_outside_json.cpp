// The one parse of outside JSON: refuses nesting past maxJsonDepth, counting
// only brackets outside strings, and otherwise parses as nlohmann does.
#include "core/json.h"
#include "support/nested_json.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

QByteArray nestedObjects(int levels)
{
    QByteArray text;
    for (int level = 0; level < levels; ++level)
        text += "{\"a\":";
    text += "1";
    return text + QByteArray(levels, '}');
}

} // namespace

class TestOutsideJson : public QObject {
    Q_OBJECT

private slots:
    void depthBound_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("parses");
        const int limit = maxJsonDepth;
        QTest::newRow("arrays at the limit") << nestedArrays(limit) << true;
        QTest::newRow("arrays one past the limit") << nestedArrays(limit + 1) << false;
        QTest::newRow("objects at the limit") << nestedObjects(limit) << true;
        QTest::newRow("objects one past the limit") << nestedObjects(limit + 1) << false;
        QTest::newRow("mixed, one past the limit")
            << nestedArrays(limit / 2, nestedObjects(limit / 2 + 1)) << false;
        QTest::newRow("deep only in its last member")
            << QByteArray("{\"a\": 1, \"b\": ") + nestedArrays(limit) + "}" << false;
        QTest::newRow("wide but shallow") << "[" + QByteArray("[1],").repeated(5000) + "[]]" << true;
        QTest::newRow("30,000 levels") << nestedArrays(30000) << false;
        QTest::newRow("brackets inside a string")
            << nestedArrays(limit - 1, "\"" + QByteArray(1000, '[') + QByteArray(1000, '{') + "\"") << true;
        QTest::newRow("escaped quote keeps the string open")
            << "[\"\\\"" + QByteArray(limit + 10, '[') + "\"]" << true;
        QTest::newRow("escaped backslash closes the string")
            << "[\"\\\\\", " + nestedArrays(limit) + "]" << false;
        QTest::newRow("unicode escape of a quote") << "[\"\\u0022" + QByteArray(limit + 10, '[') + "\"]" << true;
        QTest::newRow("closing brackets first") << QByteArray(300, ']') + QByteArray(300, '[') << false;
        QTest::newRow("cut short") << QByteArray("{\"status\": tru") << false;
        QTest::newRow("trailing text") << QByteArray("{} x") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("plain value") << QByteArray(" 42 ") << true;
    }

    void depthBound()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, parses);
        const Json fromBytes = parseOutsideJson(text);
        QCOMPARE(!fromBytes.is_discarded(), parses);
        QCOMPARE(!parseOutsideJson(QString::fromUtf8(text)).is_discarded(), parses);
        if (parses)
            QVERIFY(fromBytes == Json::parse(text.toStdString()));
    }
};

QTEST_GUILESS_MAIN(TestOutsideJson)
#include "test_outside_json.moc"
