// The tunnel program as the service runs it, without a bus: started as a
// throwaway tunnel user (a system bus world's) by root, contained in a pid
// namespace of its own. What it runs as, how its start fails, its exit
// codes and output, and that what it puts out of a stop's reach (a session
// of its own, a double fork) ends with it however it ends.
#include "service/tunnel_program.h"
#include "support/system_bus_leftovers.h"
#include "support/system_bus_world.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTest>

#include <linux/capability.h>
#include <signal.h>
#include <unistd.h>

#include <memory>

using namespace duvuzero;
using namespace duvuzero::testing;

class TestTunnelProgram : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SystemBusWorld> m_world;

    TunnelAccount tunnelAccount() const
    {
        const SystemBusWorld::User &user = m_world->tunnelUser();
        return TunnelAccount{user.name, user.uid, user.gid};
    }

    // A folder only the tunnel user may enter, as the service makes one.
    QString tunnelFolder() const { return m_world->folder() + QStringLiteral("/tunnel"); }

    ProgramLaunch asTunnelUser(const QString &program, const QStringList &arguments = {}) const
    {
        ProgramLaunch launch{program, arguments, {}, tunnelFolder(), tunnelAccount(), {CAP_NET_ADMIN}};
        launch.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        launch.environment.insert(QStringLiteral("TUNNEL_TEST"), QStringLiteral("yes"));
        return launch;
    }

    QList<qint64> tunnelProcesses() const { return worldparts::livingProcessesOf(m_world->tunnelUser().uid); }

    static QStringList linesOf(const TunnelProgram &program)
    {
        qint64 last = 0;
        return program.linesAfter(0, &last);
    }

    // The pid in the program's "escaped <pid>" line; 0 until it came.
    static qint64 escapedPid(const TunnelProgram &program)
    {
        for (const QString &line : linesOf(program)) {
            if (line.startsWith(QLatin1String("escaped ")))
                return line.mid(8).toLongLong();
        }
        return 0;
    }

    // The session a process belongs to, as this process sees pids.
    static qint64 sessionOf(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = stat.readAll();
        // After the name in parentheses: state, parent, group, session.
        return text.mid(text.lastIndexOf(')') + 2).split(' ').value(3).toLongLong();
    }

    // This process's children that have ended and wait to be reaped.
    static QList<qint64> endedChildren()
    {
        QList<qint64> ended;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            const qint64 pid = entry.toLongLong();
            if (pid > 0 && status(pid, "PPid") == QByteArray::number(::getpid())
                && status(pid, "State").startsWith('Z'))
                ended << pid;
        }
        return ended;
    }

    // What a link of /proc says, as it says it.
    static QByteArray linkOf(const QByteArray &path)
    {
        char target[4096];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        return length > 0 ? QByteArray(target, length) : QByteArray();
    }

    static QByteArray status(qint64 pid, const QByteArray &field)
    {
        return worldparts::statusField(pid, field).simplified();
    }

private slots:
    void initTestCase()
    {
        if (const QString reason = SystemBusWorld::unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_world = std::make_unique<SystemBusWorld>();
        QVERIFY2(m_world->start(), qPrintable(m_world->error()));
    }

    void init()
    {
        QDir(tunnelFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(tunnelFolder()));
        QCOMPARE(::chown(QFile::encodeName(tunnelFolder()).constData(), m_world->tunnelUser().uid,
                         m_world->tunnelUser().gid),
                 0);
        QVERIFY(QFile::setPermissions(tunnelFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void cleanup()
    {
        QString failure;
        if (m_world)
            QVERIFY2(worldparts::killProcessesOfUser(m_world->tunnelUser().uid, &failure), qPrintable(failure));
    }

    void cleanupTestCase() { m_world.reset(); }

    // The tunnel user's uid and gid through and through, no other group,
    // CAP_NET_ADMIN alone, no new privileges, the working folder and the
    // environment given, and PID 1 of a pid namespace that is not ours.
    void runsAsTheTunnelUserInAPidNamespaceOfItsOwn()
    {
        TunnelProgram program;
        QString error;
        QVERIFY2(program.start(asTunnelUser(QStringLiteral(ESCAPING_PROGRAM_PATH)), &error), qPrintable(error));
        QVERIFY(program.ownPidNamespace());
        const qint64 pid = program.pid();
        QVERIFY(pid > 1);
        QVERIFY(QTest::qWaitFor([&] { return linesOf(program).contains(QStringLiteral("started")); }, 20000));
        const QByteArray uid = QByteArray::number(m_world->tunnelUser().uid);
        const QByteArray gid = QByteArray::number(m_world->tunnelUser().gid);
        QCOMPARE(status(pid, "Uid"), QByteArray(uid + ' ' + uid + ' ' + uid + ' ' + uid));
        QCOMPARE(status(pid, "Gid"), QByteArray(gid + ' ' + gid + ' ' + gid + ' ' + gid));
        QCOMPARE(status(pid, "Groups"), QByteArray());
        for (const QByteArray set : {"CapEff", "CapPrm", "CapAmb"})
            QCOMPARE(status(pid, set), QByteArray("0000000000001000")); // CAP_NET_ADMIN only
        QCOMPARE(status(pid, "NoNewPrivs"), QByteArray("1"));
        // Known as 1 inside its namespace, by another pid outside.
        QCOMPARE(status(pid, "NSpid"), QByteArray::number(pid) + " 1");
        const QByteArray ownNamespace = linkOf("/proc/self/ns/pid");
        const QByteArray itsNamespace = linkOf("/proc/" + QByteArray::number(pid) + "/ns/pid");
        QVERIFY2(itsNamespace.startsWith("pid:[") && ownNamespace.startsWith("pid:["), itsNamespace.constData());
        QVERIFY(itsNamespace != ownNamespace);
        QCOMPARE(linkOf("/proc/" + QByteArray::number(pid) + "/cwd"), QFile::encodeName(tunnelFolder()));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        QVERIFY(environ.open(QIODevice::ReadOnly));
        QCOMPARE(environ.readAll(), QByteArray("PATH=/usr/bin:/bin\0TUNNEL_TEST=yes\0", 35));

        QCoro::waitFor(program.stop());
        QVERIFY(!program.running());
        QCOMPARE(program.exitCode(), std::optional<int>(0));
    }

    void whatItStartedEndsWithIt_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("stopped") << QStringLiteral("stop") << 0;
        QTest::newRow("ended on its own") << QStringLiteral("drop") << 3;
        QTest::newRow("killed") << QStringLiteral("kill") << 128 + SIGKILL;
    }

    // The program's grandchild made a session of its own, outlived its
    // parent and ignores SIGTERM: it is gone the moment the program's end
    // is known, and so is every process of the tunnel user.
    void whatItStartedEndsWithIt()
    {
        QFETCH(QString, end);
        QFETCH(int, exitCode);
        TunnelProgram program;
        QString error;
        QVERIFY2(program.start(asTunnelUser(QStringLiteral(ESCAPING_PROGRAM_PATH)), &error), qPrintable(error));
        QVERIFY(QTest::qWaitFor(
            [&] { return escapedPid(program) > 0 && linesOf(program).contains(QStringLiteral("started")); }, 20000));
        const qint64 escaped = escapedPid(program);
        QVERIFY(worldparts::processLives(escaped));
        QCOMPARE(status(escaped, "Uid").split(' ').value(0), QByteArray::number(m_world->tunnelUser().uid));
        QVERIFY(sessionOf(escaped) != sessionOf(program.pid()));
        QCOMPARE(tunnelProcesses().size(), 2);

        std::optional<bool> escapedLivedAtEnd;
        connect(&program, &TunnelProgram::exited, this, [&] { escapedLivedAtEnd = worldparts::processLives(escaped); });
        if (end == QLatin1String("stop"))
            QCoro::waitFor(program.stop());
        else
            QCOMPARE(::kill(static_cast<pid_t>(program.pid()), end == QLatin1String("drop") ? SIGUSR1 : SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([&] { return !program.running(); }, 20000));
        QCOMPARE(program.exitCode(), std::optional<int>(exitCode));
        QCOMPARE(escapedLivedAtEnd, std::optional<bool>(false));
        QVERIFY(QTest::qWaitFor([&] { return tunnelProcesses().isEmpty(); }, 20000));
    }

    void startFailuresAreReported_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason");
        const QString missing = QStringLiteral("/nonexistent/sing-box");
        QTest::newRow("no such program") << missing << QString()
                                         << QStringLiteral("cannot run %1: No such file or directory").arg(missing);
        QTest::newRow("not executable") << QStringLiteral("not-executable") << QString()
                                        << QStringLiteral("cannot run %1: Permission denied");
        QTest::newRow("root's alone") << QStringLiteral("root-only") << QString()
                                      << QStringLiteral("cannot run %1: Permission denied");
        QTest::newRow("no working folder") << QStringLiteral("/bin/true") << QStringLiteral("/nonexistent/tunnel")
                                           << QStringLiteral("cannot enter the working folder /nonexistent/tunnel: "
                                                             "No such file or directory");
    }

    // start() fails with the child's reason, and nothing of it is left.
    void startFailuresAreReported()
    {
        QFETCH(QString, program);
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        if (!program.startsWith(QLatin1Char('/'))) {
            // Executable by root alone, or by no one: the tunnel user cannot run it.
            const QString path = m_world->folder() + QLatin1Char('/') + program;
            QFile::remove(path);
            QVERIFY(QFile::copy(QStringLiteral("/bin/true"), path));
            QVERIFY(QFile::setPermissions(path, program == QLatin1String("root-only")
                                                    ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    : QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            program = path;
            reason = reason.arg(path);
        }
        ProgramLaunch launch = asTunnelUser(program);
        if (!folder.isEmpty())
            launch.workingFolder = folder;
        TunnelProgram tunnel;
        QString error;
        QVERIFY(!tunnel.start(launch, &error));
        QCOMPARE(error, reason);
        QVERIFY(!tunnel.running());
        QCOMPARE(tunnel.pid(), 0);
        QCOMPARE(tunnelProcesses(), QList<qint64>());
        // Reaped: no child of ours is left unreaped.
        QCOMPARE(endedChildren(), QList<qint64>());
    }

    void exitCodesAndOutput_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("signal"); // sent once it said "ready"
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("standard output and error, in order")
            << QStringLiteral("echo one; echo two >&2; echo three") << 0 << 0
            << QStringList{"one", "two", "three"};
        QTest::newRow("an exit code and a last line without a line feed")
            << QStringLiteral("echo one; printf two; exit 3") << 0 << 3 << QStringList{"one", "two"};
        QTest::newRow("killed") << QStringLiteral("echo ready; exec sleep 300") << int(SIGKILL) << 128 + SIGKILL
                                << QStringList{"ready"};
        QTest::newRow("a stop it handles") << QStringLiteral("trap 'echo stopping; exit 7' TERM; echo ready; "
                                                             "while :; do sleep 0.05; done")
                                           << int(SIGTERM) << 7 << QStringList{"ready", "stopping"};
    }

    void exitCodesAndOutput()
    {
        QFETCH(QString, script);
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        TunnelProgram program;
        QList<int> exits;
        connect(&program, &TunnelProgram::exited, this, [&](int code) { exits << code; });
        QString error;
        QVERIFY2(program.start(asTunnelUser(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}), &error),
                 qPrintable(error));
        if (signal != 0) {
            QVERIFY(QTest::qWaitFor([&] { return linesOf(program).contains(QStringLiteral("ready")); }, 20000));
            QCOMPARE(::kill(static_cast<pid_t>(program.pid()), signal), 0);
        }
        QVERIFY(QTest::qWaitFor([&] { return !program.running(); }, 20000));
        QCOMPARE(exits, QList<int>{exitCode});
        QCOMPARE(linesOf(program), lines);
    }
};

QTEST_GUILESS_MAIN(TestTunnelProgram)
#include "test_tunnel_program.moc"
