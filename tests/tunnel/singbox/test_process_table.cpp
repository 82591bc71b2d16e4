// The process table lists and kills only the client's own sing-box: never a
// program elsewhere that merely shares its file name.
#include "platform/process_table.h"
#include "support/singbox_stand_in.h"

#include <QProcess>
#include <QStandardPaths>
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

constexpr uint nobody = 65534;

// A command line as /proc shows it: each word ended by a NUL.
QByteArray words(std::initializer_list<const char *> list)
{
    QByteArray joined;
    for (const char *word : list)
        joined += QByteArray(word) + '\0';
    return joined;
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A command run by `uid`; its standard output, or the reason it failed.
struct RunAs {
    bool ok = false;
    QString output;
};

RunAs runAs(uint uid, const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setChildProcessModifier([uid] {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
    });
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return {false, QStringLiteral("%1 did not end").arg(program)};
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {false, QStringLiteral("%1 ended with %2: %3 %4").arg(program).arg(process.exitCode())
                           .arg(output, QString::fromLocal8Bit(process.readAllStandardError()))};
    return {true, output};
}

// The stand-in started as `uid` from `path`, waited for until it runs as itself.
std::unique_ptr<QProcess> startAs(uint uid, const QString &path, const QString &config)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"), QStringLiteral("true"));
    process->setProcessEnvironment(environment);
    process->setChildProcessModifier([uid] {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
    });
    process->start(path, {QStringLiteral("run"), QStringLiteral("-c"), config});
    const QString commandLine = QStringLiteral("/proc/%1/cmdline");
    if (!process->waitForStarted()
        || !QTest::qWaitFor([&] { return readAll(commandLine.arg(process->processId())).startsWith(path + u'\0'); }, 10000))
        return nullptr;
    return process;
}

// A process table of our own making: one entry whose exe link is missing
// (as when it cannot be read), with the given command line, real user and
// start time.
struct FakeTable {
    QTemporaryDir folder;
    QString root() const { return folder.filePath(QStringLiteral("proc")); }

    bool add(qint64 pid, const QByteArray &commandLine, uint uid, quint64 startTime) const
    {
        const QString entry = root() + u'/' + QString::number(pid);
        return QDir().mkpath(entry) && writeFile(entry + QStringLiteral("/cmdline"), commandLine)
            && writeFile(entry + QStringLiteral("/status"),
                         QStringLiteral("Name:\tsing-box\nUid:\t%1\t%1\t%1\t%1\nGid:\t0\t0\t0\t0\n").arg(uid).toUtf8())
            && setStartTime(pid, startTime);
    }

    // /proc/PID/stat with its start time (field 22); the name holds a
    // blank and a parenthesis, as names may.
    bool setStartTime(qint64 pid, quint64 startTime) const
    {
        QByteArray stat = QByteArray::number(pid) + " (sing box) x) S 1 " + QByteArray::number(pid);
        for (int field = 6; field < 22; ++field)
            stat += " 0";
        stat += ' ' + QByteArray::number(startTime) + " 1000 50\n";
        return writeFile(root() + u'/' + QString::number(pid) + QStringLiteral("/stat"), stat);
    }
};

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

    // A copy granted a capability is not dumpable: its own user cannot read
    // its exe link. It is still found, by its command line and real user,
    // and a look-alike elsewhere is still left alone.
    void capabilityGrantedCopyIsFoundByItsUser()
    {
        if (::getuid() != 0)
            QSKIP("needs root: to grant a file capability with setcap and to run the copies as another user");
        const QString setcap = QStandardPaths::findExecutable(QStringLiteral("setcap"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        QVERIFY2(!setcap.isEmpty(), "setcap (libcap2-bin) is missing");
        QTemporaryDir shared(QStringLiteral("/tmp/duvuzero-table-XXXXXX"));
        QVERIFY(shared.isValid());
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(shared.path(), open));
        const QString probe = shared.filePath(QStringLiteral("probe"));
        QVERIFY(QFile::copy(QStringLiteral(PROCESS_TABLE_PROBE), probe));
        QVERIFY(QFile::setPermissions(probe, open));
        const QString config = shared.filePath(QStringLiteral("config.json"));
        QVERIFY(writeFile(config, acceptedConfig().toUtf8()));
        QVERIFY(QFile::setPermissions(config, QFile::ReadOwner | QFile::ReadOther));
        QStringList copies;
        for (const QString &folder : {QStringLiteral("ours"), QStringLiteral("elsewhere")}) {
            QVERIFY(QDir(shared.path()).mkdir(folder));
            QVERIFY(QFile::setPermissions(shared.filePath(folder), open));
            const QString copy = shared.filePath(folder + QStringLiteral("/sing-box"));
            QVERIFY(QFile::copy(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), copy));
            QVERIFY(QFile::setPermissions(copy, open));
            QProcess granting;
            granting.start(setcap, {QStringLiteral("cap_net_admin+ep"), copy});
            QVERIFY(granting.waitForFinished(30000));
            QVERIFY2(granting.exitCode() == 0, qPrintable(granting.readAllStandardError()));
            copies.append(copy);
        }

        auto ours = startAs(nobody, copies[0], config);
        auto lookAlike = startAs(nobody, copies[1], config);
        QVERIFY(ours && lookAlike);
        const QString oursPid = QString::number(ours->processId());
        // What this is about: to its own user, the exe link cannot be read.
        const RunAs readable = runAs(nobody, probe, {QStringLiteral("readable"), oursPid});
        QVERIFY2(readable.ok, qPrintable(readable.output));
        QCOMPARE(readable.output.trimmed(), QStringLiteral("no"));

        const RunAs listed = runAs(nobody, probe, {copies[0], QStringLiteral("list")});
        QVERIFY2(listed.ok, qPrintable(listed.output));
        QCOMPARE(listed.output.trimmed(), oursPid);
        // Another user (root here) does not count it as its own.
        QVERIFY(ProcessTable(copies[0]).list().empty());

        const RunAs killed = runAs(nobody, probe, {copies[0], QStringLiteral("kill")});
        QVERIFY2(killed.ok, qPrintable(killed.output));
        QCOMPARE(killed.output.section(u'\n', 0, 0), QStringLiteral("0"));
        QVERIFY(ours->waitForFinished(10000));
        QCOMPARE(ours->exitStatus(), QProcess::CrashExit); // SIGKILL
        QCOMPARE(lookAlike->state(), QProcess::Running);
        const RunAs remaining = runAs(nobody, probe, {copies[1], QStringLiteral("list")});
        QCOMPARE(remaining.output.trimmed(), QString::number(lookAlike->processId()));
        lookAlike->kill();
        QVERIFY(lookAlike->waitForFinished(10000));
    }

    // Without a readable exe link: the path the process was started by and
    // its real user decide, and nothing else.
    void unreadableExeLinkFallsBackToCommandLineAndUser_data()
    {
        QTest::addColumn<QByteArray>("commandLine");
        QTest::addColumn<bool>("ourUser");
        QTest::addColumn<bool>("listed");
        QTest::newRow("our path, our user") << words({"{exe}", "run", "-c", "c.json"}) << true << true;
        QTest::newRow("our path alone, unterminated") << QByteArray("{exe}") << true << true;
        QTest::newRow("our path, another user") << words({"{exe}", "run"}) << false << false;
        QTest::newRow("the same name elsewhere") << words({"/usr/bin/sing-box", "run"}) << true << false;
        QTest::newRow("our path with more after it") << words({"{exe}2", "run"}) << true << false;
        QTest::newRow("our path not first") << words({"env", "{exe}"}) << true << false;
        QTest::newRow("no command line (a zombie)") << QByteArray() << true << false;
    }

    void unreadableExeLinkFallsBackToCommandLineAndUser()
    {
        QFETCH(QByteArray, commandLine);
        QFETCH(bool, ourUser);
        QFETCH(bool, listed);
        SingboxStandIn world;
        world.placeExecutable();
        FakeTable table;
        commandLine.replace("{exe}", QFile::encodeName(world.executable()));
        QVERIFY(table.add(4242, commandLine, ourUser ? ::getuid() : ::getuid() + 1, 777));
        const ProcessTable processTable(world.executable(), table.root());
        const std::vector<ProcessTable::Process> expected =
            listed ? std::vector<ProcessTable::Process>{{4242, 777}} : std::vector<ProcessTable::Process>{};
        QCOMPARE(processTable.processes(), expected);
    }

    // A readable exe link decides alone: a program that only claims our
    // path on its command line is not ours.
    void readableExeLinkDecides()
    {
        SingboxStandIn world;
        world.placeExecutable();
        FakeTable table;
        QVERIFY(table.add(4243, QFile::encodeName(world.executable()), ::getuid(), 5));
        const QString link = table.root() + QStringLiteral("/4243/exe");
        QVERIFY(QFile::link(QStringLiteral("/bin/true"), link));
        const ProcessTable processTable(world.executable(), table.root());
        QVERIFY(processTable.list().empty());
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(QFileInfo(world.executable()).canonicalFilePath(), link));
        QCOMPARE(processTable.list(), std::vector<qint64>{4243});
    }

    // An id found once and taken over by a newer process before the kill
    // (another start time): that process is left alone.
    void reusedIdIsNotKilled()
    {
        SingboxStandIn world;
        // A real process under the id, so a wrong kill would show.
        auto child = runAt(world, world.folder.filePath(QStringLiteral("child/sing-box")));
        QVERIFY(child->waitForStarted());
        FakeTable table;
        const qint64 pid = child->processId();
        world.placeExecutable();
        QVERIFY(table.add(pid, QFile::encodeName(world.executable()), ::getuid(), 1000));
        const ProcessTable processTable(world.executable(), table.root());
        const std::vector<ProcessTable::Process> found = processTable.processes();
        QCOMPARE(found, (std::vector<ProcessTable::Process>{{pid, 1000}}));

        QVERIFY(table.setStartTime(pid, 2000));
        const ProcessTable::KillResult refused = processTable.kill(found);
        QCOMPARE(refused.code, 0);
        QCOMPARE(refused.output, QStringLiteral("process %1 ended before it was killed").arg(pid));
        QCOMPARE(child->state(), QProcess::Running);

        // Found again, it is the same process as at the kill.
        const ProcessTable::KillResult killed = processTable.kill(processTable.processes());
        QCOMPARE(killed.output, QStringLiteral("killed process %1 (sing-box)").arg(pid));
        QVERIFY(child->waitForFinished(10000));
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);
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
