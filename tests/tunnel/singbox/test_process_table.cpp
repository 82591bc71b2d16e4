// The process table lists and kills only the client's own sing-box: never a
// program elsewhere that merely shares its file name.
#include "platform/process_table.h"
#include "support/singbox_stand_in.h"

#include <QProcess>
#include <QTest>

#include <memory>

#include <unistd.h>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

// Runs the program at `path` as the stand-in would be run, as a child of the test.
std::unique_ptr<QProcess> runAt(SingboxStandIn &world, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::copy(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), path);
    const QString config = world.folder.filePath(QStringLiteral("table.json"));
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write(acceptedConfig().toUtf8());
    file.close();
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"), QStringLiteral("true"));
    environment.remove(QStringLiteral("FAKE_SINGBOX_RECORD"));
    process->setProcessEnvironment(environment);
    process->start(path, {QStringLiteral("run"), QStringLiteral("-c"), config});
    process->waitForStarted();
    return process;
}

} // namespace

class TestProcessTable : public QObject {
    Q_OBJECT

private slots:
    void listsAndKillsOnlyTheClientsOwnProgram()
    {
        SingboxStandIn world;
        auto lookAlike = runAt(world, world.folder.filePath(QStringLiteral("elsewhere/sing-box")));
        const ProcessTable table(world.executable());
        QCOMPARE(table.imageName(), QStringLiteral("sing-box"));
        QVERIFY(table.list().empty());
        QCOMPARE(table.killAll().code, 128);

        auto ours = runAt(world, world.executable());
        const std::vector<qint64> listed = table.list();
        QCOMPARE(listed, std::vector<qint64>{ours->processId()});

        const ProcessTable::KillResult killed = table.killAll();
        QCOMPARE(killed.code, 0);
        QVERIFY(killed.output.contains(QString::number(ours->processId())));
        QVERIFY(ours->waitForFinished(5000));
        QCOMPARE(ours->exitStatus(), QProcess::CrashExit); // SIGKILL
        QVERIFY(table.list().empty());

        // The look-alike was never touched and still runs.
        QVERIFY(!lookAlike->waitForFinished(200));
        QCOMPARE(lookAlike->state(), QProcess::Running);
        const ProcessTable lookAlikeTable(world.folder.filePath(QStringLiteral("elsewhere/sing-box")));
        QCOMPARE(lookAlikeTable.list(), std::vector<qint64>{lookAlike->processId()});
        lookAlike->terminate();
        QVERIFY(lookAlike->waitForFinished(5000));
    }

    void programOfAnotherUserIsNeverListed()
    {
        if (::getuid() != 0)
            QSKIP("needs root to start a program as another user");
        // The same program file, run by "nobody" from a folder every user may enter.
        QTemporaryDir shared(QStringLiteral("/tmp/duvuzero-table-XXXXXX"));
        QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                 | QFile::ReadOther | QFile::ExeOther);
        const QString path = shared.filePath(QStringLiteral("sing-box"));
        QFile::copy(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        const QString config = shared.filePath(QStringLiteral("config.json"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(acceptedConfig().toUtf8());
        file.close();
        QFile::setPermissions(config, QFile::ReadOwner | QFile::ReadOther);

        QProcess other;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"), QStringLiteral("true"));
        other.setProcessEnvironment(environment);
        other.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
        });
        other.start(path, {QStringLiteral("run"), QStringLiteral("-c"), config});
        QVERIFY(other.waitForStarted());
        QVERIFY2(!other.waitForFinished(300), qPrintable(other.readAllStandardError()));

        const ProcessTable table(path);
        QVERIFY(table.list().empty());
        QCOMPARE(table.killAll().code, 128);
        QCOMPARE(other.state(), QProcess::Running);
        other.kill();
        other.waitForFinished();
    }

    void unreadableTableIsAnError()
    {
        const ProcessTable table(QStringLiteral("/nonexistent/sing-box"), QStringLiteral("/nonexistent-proc"));
        QVERIFY_THROWS_EXCEPTION(ProcessTableError, table.list());
        QVERIFY_THROWS_EXCEPTION(ProcessTableError, table.killAll());
    }
};

QTEST_GUILESS_MAIN(TestProcessTable)
#include "test_process_table.moc"
