// The real program, started offscreen against the development panel with its
// own empty folders: it draws its first frame and ends cleanly, and what it
// stores and logs holds no secret.
#include "core/preferences.h"
#include "support/client_home.h"
#include "support/panel_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

// Each test starts the built program as a separate process and judges it by its exit code, its
// standard output and the files in a temporary home. launch() prepares the environment, waits for
// the end and returns the output. Tests that need earlier state write it before the launch and
// read it back afterwards through new Preferences objects, so the two processes meet only in
// files. The writing objects are scoped to be gone before the program starts.
class TestLaunch : public QObject {
    Q_OBJECT

    // Starts the program with fresh folders; gives its standard output.
    // With `xdgOnly`, the client's folders follow the XDG variables alone.
    static QByteArray launch(const QTemporaryDir &home, const QString &panelUrl, int *exitCode, bool xdgOnly = false)
    {
        QProcess program;
        QProcessEnvironment environment = clientHomeEnvironment(home, panelUrl);
        // The tests recognise a successful start by the "first-frame ms=" line at the beginning of
        // the output.
        environment.insert("DUVUZERO_REPORT_FIRST_FRAME", "1");
        if (xdgOnly) {
            environment.remove("DUVUZERO_CONFIG_DIR");
            environment.remove("DUVUZERO_DATA_DIR");
            // Both folders lie inside the temporary home, so the run does not touch the
            // configuration of the user who runs the tests.
            environment.insert("XDG_CONFIG_HOME", home.filePath("xdg-config"));
            environment.insert("XDG_DATA_HOME", home.filePath("xdg-data"));
        }
        // QProcess hands the environment over when it starts, so this has to come before start().
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(DUVUZERO_EXECUTABLE), {});
        // False after 60 seconds, and also when the program could not be started. The exit code is
        // then -1, while a crash gives -2, so a failed comparison with 0 tells the cases apart.
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished();
            *exitCode = -1;
            return {};
        }
        *exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
        // Standard error is left out, so messages written there cannot push the first-frame line
        // from the start of the output.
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
            // The inner scope ends this object before the launch. The paths have to be the ones
            // the launched client uses, or it would start with empty preferences.
            Preferences stored(home.filePath("config/preferences.json"), home.filePath("data/preferences.key"));
            stored.setBool("darkMode", true);
            // A distinctive text, so that finding it in the log or in the stored file can only
            // mean that the token was written out in the clear.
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
        // The log may be missing here, in which case there is nothing to search; the preferences
        // file below has to exist.
        if (log.open(QIODevice::ReadOnly))
            QVERIFY(!log.readAll().contains("launch-secret-token-7781"));
        QFile store(home.filePath("config/preferences.json"));
        QVERIFY(store.open(QIODevice::ReadOnly));
        // The token was read back correctly above, so its absence from the raw bytes shows that it
        // is stored in another form.
        QVERIFY(!store.readAll().contains("launch-secret-token-7781"));
    }

    // A user of an earlier version: the profile and a configuration in the
    // documents folder, the preferences under "DuvuzERO/DuvuzERO". The first
    // start moves them before it reads a preference, so the stored choices
    // and the sealed token are there at once.
    void filesOfEarlierVersionsMoveAtTheFirstStart()
    {
        PanelFixture world;
        QTemporaryDir home;
        const QString documents = home.filePath("documents");
        const std::pair<const char *, QByteArray> files[] = {{"QimVPN/config.ovpn", "client\n"},
                                                             {"VostuVPN/SingBox/config_1700000000000.json", "{}"}};
        for (const auto &[name, bytes] : files) {
            // path() drops the file name, and mkpath() creates the missing parents, such as both
            // levels of "VostuVPN/SingBox".
            QVERIFY(QDir().mkpath(QFileInfo(documents + '/' + name).path()));
            QFile file(documents + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        {
            Preferences earlier(home.filePath("xdg-config/DuvuzERO/DuvuzERO/preferences.json"),
                                home.filePath("xdg-data/DuvuzERO/DuvuzERO/preferences.key"));
            QVERIFY(earlier.setBool("darkMode", true));
            QVERIFY(earlier.setString("app_account_token", "launch-secret-token-7781"));
        }
        int exitCode = 0;
        // The last argument removes the direct folder settings, so the client looks under
        // "xdg-config" and "xdg-data", where the earlier preferences were just written.
        const QByteArray output = launch(home, world.panel.baseUrl(), &exitCode, true);
        QCOMPARE(exitCode, 0);
        QVERIFY2(output.startsWith("first-frame ms="), output.constData());

        const QString data = home.filePath("xdg-data/duvuzero");
        // The path below the documents folder is kept: "documents/QimVPN/config.ovpn" has to turn
        // up as "xdg-data/duvuzero/QimVPN/config.ovpn" with the same bytes, and the old file must
        // be gone, so a mere copy fails.
        for (const auto &[name, bytes] : files) {
            QFile moved(data + '/' + name);
            QVERIFY2(moved.open(QIODevice::ReadOnly), qPrintable(moved.fileName()));
            QCOMPARE(moved.readAll(), bytes);
            QVERIFY(!QFileInfo::exists(documents + '/' + name));
        }
        // The outer folder is checked, so an emptied "DuvuzERO" left behind fails too. Its name
        // differs from the new folder's only in case.
        QVERIFY(!QFileInfo::exists(home.filePath("xdg-config/DuvuzERO")));
        // The key file has to arrive together with the preferences, since the sealed token can be
        // read back only with its own key.
        Preferences after(home.filePath("xdg-config/duvuzero/preferences.json"), data + "/preferences.key");
        QCOMPARE(after.getBool("darkMode"), std::optional<bool>(true));
        QCOMPARE(after.getString("app_account_token"), std::optional<QString>("launch-secret-token-7781"));
        QFile log(home.filePath("client.log"));
        // Unlike in the test before, the log must exist, because the move has to be recorded in it
        // with the old path.
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Folders: moved " + QFile::encodeName(documents) + "/QimVPN/config.ovpn"));
    }
};

// The window belongs to the child process, so the test itself needs no GUI application.
QTEST_GUILESS_MAIN(TestLaunch)
#include "test_launch.moc"
