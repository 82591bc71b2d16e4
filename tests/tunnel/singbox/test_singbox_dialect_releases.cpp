// Every configuration the client writes, translated for each release, run by
// the stand-in playing that release as a real child process with exactly the
// variables the translation names: it starts. The untranslated document (the
// builder's 1.11 form) is refused from 1.13 on, so the check can fail.
#include "stand_in_process.h"
#include "unit/singbox_dialect_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace duvuzero::testing::dialect;

class TestSingboxDialectReleases : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { pinSettings(); }
    void cleanupTestCase() { unpinSettings(); }

    void standInOfEachReleaseRunsItsDialect_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("releaseText");
        // The releases supported and tested: 1.11 to 1.14.
        for (qsizetype i = 0; i < configurations().size(); ++i)
            for (const QString &r : releases)
                if (!release(r).atLeast(1, 15))
                    QTest::newRow(qPrintable(QStringLiteral("%1 × %2").arg(configurations().at(i).name, r))) << int(i) << r;
    }

    void standInOfEachReleaseRunsItsDialect()
    {
        QFETCH(int, index);
        QFETCH(QString, releaseText);
        const Json original = document(configurations().at(index));
        const TranslatedSingBoxConfig translated = translateSingBoxConfig(original, release(releaseText));
        QVERIFY2(translated.ok(), qPrintable(translated.error));
        Variables variables = playing(releaseText);
        for (const QString &name : translated.environment)
            variables.insert(name, QStringLiteral("true"));
        // The options go on sing-box's command line as the client passes them.
        const StandInRun accepted = [&] {
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("config.json"));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return StandInRun{};
            file.write(translated.text().toUtf8());
            file.close();
            return runStandIn(QString(), variables, QString(),
                              QStringList{QStringLiteral("run")} + translated.options
                                  + QStringList{QStringLiteral("-c"), path});
        }();
        QVERIFY2(accepted.running, qPrintable(accepted.errors));
        QCOMPARE(accepted.firstRefusal(), QString());

        const StandInRun untranslated = runStandIn(toQString(original.dump()), playing(releaseText, clientVariables()));
        const bool removedForms = release(releaseText).atLeast(1, 13);
        QCOMPARE(untranslated.running, !removedForms);
    }
};

QTEST_GUILESS_MAIN(TestSingboxDialectReleases)
#include "test_singbox_dialect_releases.moc"
