// The version reader against the stand-in as a real child process: each
// test copies the stand-in into a folder of its own and sets its answer in
// the `.stand-in` file beside the copy, as the service's sing-box is set.
#include "core/singbox_version.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace duvuzero;

namespace {

bool writeKnobs(const QString &program, const QString &knobs)
{
    QFile file(program + QStringLiteral(".stand-in"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(knobs.toUtf8()) >= 0;
}

// A copy of the stand-in at `folder`/sing-box answering as `knobs` say.
QString standIn(const QTemporaryDir &folder, const QString &knobs)
{
    const QString path = folder.filePath(QStringLiteral("sing-box"));
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), path))
        return {};
    return writeKnobs(path, knobs) ? path : QString();
}

SingBoxVersion readNow(SingBoxVersionReader &reader, const QString &program)
{
    return QCoro::waitFor(reader.read(program));
}

} // namespace

class TestSingBoxVersionReader : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The stand-in prefers the environment to its file.
        qunsetenv("FAKE_SINGBOX_VERSION");
        qunsetenv("FAKE_SINGBOX_TAGS");
        qunsetenv("FAKE_SINGBOX_VERSION_MODE");
    }

    void parsesWhatVersionPrints_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("release");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("refusal");
        const QString tail = QStringLiteral("\nEnvironment: go1.25.5 linux/amd64\nTags: with_gvisor,with_utls\nCGO: disabled\n");
        QTest::newRow("1.13") << "sing-box version 1.13.2" + tail << "1.13.2" << QStringList{"with_gvisor", "with_utls"} << "";
        QTest::newRow("beta") << "sing-box version 1.14.0-beta.3" + tail << "1.14.0-beta.3"
                              << QStringList{"with_gvisor", "with_utls"} << "";
        QTest::newRow("no tags") << "sing-box version 1.11.15\n" << "1.11.15" << QStringList{} << "";
        QTest::newRow("blank tags") << "sing-box version 1.12.4\n\nTags: with_utls, ,with_gvisor,\n" << "1.12.4"
                                  << QStringList{"with_utls", "with_gvisor"} << "";
        QTest::newRow("1.10") << "sing-box version 1.10.7" + tail << "1.10.7" << QStringList{"with_gvisor", "with_utls"}
                              << "too old";
        QTest::newRow("garbage") << "xray 1.8.4\n" << "" << QStringList{} << "is not sing-box";
        QTest::newRow("no number") << "sing-box version v1.13\n" << "" << QStringList{} << "is not sing-box";
        QTest::newRow("nothing") << "" << "" << QStringList{} << "printed nothing";
    }

    void parsesWhatVersionPrints()
    {
        QFETCH(QString, output);
        QFETCH(QString, release);
        QFETCH(QStringList, tags);
        QFETCH(QString, refusal);
        const SingBoxVersion version = parseSingBoxVersion(output);
        QCOMPARE(version.versionText(), release);
        QCOMPARE(version.tags, tags);
        if (refusal.isEmpty())
            QVERIFY2(version.ok(), qPrintable(version.refusal));
        else
            QVERIFY2(!version.ok() && version.refusal.contains(refusal), qPrintable(version.refusal));
    }

    // Every bad answer of a real program is a refusal, within the bound.
    void readsTheProgram_data()
    {
        QTest::addColumn<QString>("knobs");
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("1.11") << "FAKE_SINGBOX_VERSION=1.11.15" << "1.11.15" << "";
        QTest::newRow("1.14") << "FAKE_SINGBOX_VERSION=1.14.1" << "1.14.1" << "";
        QTest::newRow("1.15") << "FAKE_SINGBOX_VERSION=1.15.2" << "1.15.2" << "";
        QTest::newRow("1.10") << "FAKE_SINGBOX_VERSION=1.10.7" << "1.10.7" << "too old";
        QTest::newRow("garbage") << "FAKE_SINGBOX_VERSION_MODE=garbage" << "" << "is not sing-box";
        QTest::newRow("silent") << "FAKE_SINGBOX_VERSION_MODE=silent" << "" << "printed nothing";
        QTest::newRow("fail") << "FAKE_SINGBOX_VERSION_MODE=fail" << "" << "failed (exit code";
        QTest::newRow("hang") << "FAKE_SINGBOX_VERSION_MODE=hang" << "" << "did not answer";
    }

    void readsTheProgram()
    {
        QFETCH(QString, knobs);
        QFETCH(QString, release);
        QFETCH(QString, refusal);
        QTemporaryDir folder;
        const QString program = standIn(folder, knobs);
        QVERIFY(!program.isEmpty());
        SingBoxVersionReader reader(Millis(1500));
        QElapsedTimer took;
        took.start();
        const SingBoxVersion version = readNow(reader, program);
        // Bounded: a hanging program is killed after 1.5 s (slack for a loaded machine).
        QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(version.versionText(), release);
        if (refusal.isEmpty()) {
            QVERIFY2(version.ok(), qPrintable(version.refusal));
            QVERIFY(version.hasTag(QStringLiteral("with_utls")));
        } else {
            QVERIFY2(!version.ok() && version.refusal.contains(refusal), qPrintable(version.refusal));
        }
        QCOMPARE(reader.runs(), 1);
    }

    void answersFromTheCacheUntilTheProgramChanges()
    {
        QTemporaryDir folder;
        const QString program = standIn(folder, QStringLiteral("FAKE_SINGBOX_VERSION=1.13.2\n"));
        SingBoxVersionReader reader;
        QCOMPARE(readNow(reader, program).versionText(), QStringLiteral("1.13.2"));
        QCOMPARE(reader.runs(), 1);
        // Only the knobs change, the program file does not: the cached answer stands.
        QVERIFY(writeKnobs(program, QStringLiteral("FAKE_SINGBOX_VERSION=1.14.1\n")));
        QCOMPARE(readNow(reader, program).versionText(), QStringLiteral("1.13.2"));
        QCOMPARE(reader.runs(), 1);
        QVERIFY(reader.cached(program).has_value());
        // The program is replaced (as a package upgrade does): read again.
        QVERIFY(!standIn(folder, QStringLiteral("FAKE_SINGBOX_VERSION=1.14.1\n")).isEmpty());
        QVERIFY(!reader.cached(program).has_value());
        QCOMPARE(readNow(reader, program).versionText(), QStringLiteral("1.14.1"));
        QCOMPARE(reader.runs(), 2);
    }

    void refusesAMissingProgram()
    {
        SingBoxVersionReader reader;
        const SingBoxVersion version = readNow(reader, QStringLiteral("/nonexistent/sing-box"));
        QVERIFY(!version.ok());
        QVERIFY2(version.refusal.contains(QStringLiteral("is not there")), qPrintable(version.refusal));
    }

    // The tags a configuration needs, and the variables per release.
    void namesAMissingTag_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("missing");
        const QString reality = R"({"outbounds":[{"type":"vless","tls":{"enabled":true,"reality":{"enabled":true}}}]})";
        const QString gvisor = R"({"inbounds":[{"type":"tun","stack":"gvisor"}]})";
        const QString wireguard = R"({"outbounds":[{"type":"wireguard"}]})";
        QTest::newRow("reality, with_utls") << "sing-box version 1.13.0\nTags: with_utls\n" << reality << "";
        QTest::newRow("reality, none") << "sing-box version 1.13.0\nTags: with_gvisor\n" << reality << "with_utls";
        QTest::newRow("gvisor, none") << "sing-box version 1.14.0\nTags: with_utls\n" << gvisor << "with_gvisor";
        QTest::newRow("gvisor") << "sing-box version 1.14.0\nTags: with_gvisor\n" << gvisor << "";
        QTest::newRow("gvisor 1.15, none") << "sing-box version 1.15.0\nTags: with_utls\n" << gvisor << "";
        QTest::newRow("wireguard 1.12, none") << "sing-box version 1.12.3\nTags: with_utls\n" << wireguard
                                              << "with_wireguard";
        QTest::newRow("wireguard 1.13, none") << "sing-box version 1.13.0\nTags: with_utls\n" << wireguard << "";
    }

    void namesAMissingTag()
    {
        QFETCH(QString, output);
        QFETCH(QString, document);
        QFETCH(QString, missing);
        const QString found = missingSingBoxTag(parseSingBoxVersion(output), Json::parse(document.toStdString()));
        if (missing.isEmpty())
            QCOMPARE(found, QString());
        else
            QVERIFY2(found.contains(missing), qPrintable(found));
    }

    void variablesPerRelease()
    {
        QCOMPARE(singBoxVariablesFor(*SingBoxRelease::parse(QStringLiteral("1.11.15"))), QStringList());
        QCOMPARE(singBoxVariablesFor(*SingBoxRelease::parse(QStringLiteral("1.12.4"))),
                 QStringList({"ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS", "ENABLE_DEPRECATED_WIREGUARD_OUTBOUND"}));
        QCOMPARE(singBoxVariablesFor(*SingBoxRelease::parse(QStringLiteral("1.13.0"))), QStringList());
        QCOMPARE(singBoxVariablesFor(*SingBoxRelease::parse(QStringLiteral("1.14.1"))), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSingBoxVersionReader)
#include "test_singbox_version_reader.moc"
