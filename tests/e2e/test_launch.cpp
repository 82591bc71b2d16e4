// The real program, started offscreen against the development panel with its
// own empty folders: it draws its first frame and ends cleanly, and what it
// stores and logs holds no secret.
#include "core/preferences.h"
#include "support/panel_fixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

class TestLaunch : public QObject {
    Q_OBJECT

    // Starts the program with fresh folders; gives its standard output.
    static QByteArray launch(const QTemporaryDir &home, const QString &panelUrl, int *exitCode)
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        // One client runs per user and runtime folder: each launch has its own.
        environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        environment.insert("DUVUZERO_CONFIG_DIR", home.filePath("config"));
        environment.insert("DUVUZERO_DATA_DIR", home.filePath("data"));
        environment.insert("DUVUZERO_DOCUMENTS_DIR", home.filePath("documents"));
        environment.insert("DUVUZERO_LOG_FILE", home.filePath("client.log"));
        environment.insert("DUVUZERO_PANEL_API_URL", panelUrl);
        environment.insert("DUVUZERO_REPORT_FIRST_FRAME", "1");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_QUICK_BACKEND", "software");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(DUVUZERO_EXECUTABLE), {});
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished();
            *exitCode = -1;
            return {};
        }
        *exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
        return program.readAllStandardOutput();
    }

private slots:
    void firstStartDrawsItsFirstFrame()
    {
        PanelFixture world;
        QTemporaryDir home;
        int exitCode = 0;
        const QByteArray output = launch(home, world.panel.baseUrl(), &exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY2(output.startsWith("first-frame ms="), output.constData());
    }

    void storedChoicesAndSecretsSurviveAStart()
    {
        PanelFixture world;
        QTemporaryDir home;
        {
            Preferences stored(home.filePath("config/preferences.json"), home.filePath("data/preferences.key"));
            stored.setBool("darkMode", true);
            stored.setString("app_account_token", "launch-secret-token-7781");
        }
        int exitCode = 0;
        const QByteArray output = launch(home, world.panel.baseUrl(), &exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY(output.startsWith("first-frame ms="));

        Preferences after(home.filePath("config/preferences.json"), home.filePath("data/preferences.key"));
        QCOMPARE(after.getBool("darkMode"), std::optional<bool>(true));
        QCOMPARE(after.getString("app_account_token"), std::optional<QString>("launch-secret-token-7781"));
        QFile log(home.filePath("client.log"));
        if (log.open(QIODevice::ReadOnly))
            QVERIFY(!log.readAll().contains("launch-secret-token-7781"));
        QFile store(home.filePath("config/preferences.json"));
        QVERIFY(store.open(QIODevice::ReadOnly));
        QVERIFY(!store.readAll().contains("launch-secret-token-7781"));
    }
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "test_launch.moc"
