// The world the tunnel service's tests run in, and the system files it puts
// in place: Qt's system bus is the private one, the users run with their own
// identities, polkit grants the tunnel action to the test's group alone and
// can go and come back, the bus policy lets root alone own the service's name
// and anyone call its interfaces, and a world (also a failed one) leaves
// nothing behind, and clears what a dead one left.
#include "service/tunnel_bus_names.h"
#include "support/system_bus_leftovers.h"
#include "support/system_bus_world.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <memory>

using duvuzero::testing::SystemBusWorld;
namespace tunnelbus = duvuzero::tunnelbus;
namespace worldparts = duvuzero::testing::worldparts;

namespace {

// Names a user in the data rows, so the rows can be built without touching a world; worldUser()
// turns the value into the real user once the test runs.
enum class WorldUser { Allowed, Other, Tunnel, Root };

// Upper limit for each wait on a child process here. The waits end as soon as their condition
// holds, so a larger value costs time only when something hangs.
const int worldProbeLimitMs = 20000;

// Returns a reference into what the world hands out, so keep it no longer than the world lives.
// Root is no user of the world and comes from a constant.
const SystemBusWorld::User &worldUser(const SystemBusWorld &world, WorldUser who)
{
    // Static, because the function returns a reference to it; a plain local would be gone when the
    // caller reads it.
    static const SystemBusWorld::User root{QStringLiteral("root"), 0, 0};
    switch (who) {
    case WorldUser::Allowed:
        return world.allowedUser();
    case WorldUser::Other:
        return world.otherUser();
    case WorldUser::Tunnel:
        return world.tunnelUser();
    case WorldUser::Root:
        // Leaves the switch for the return below. There is no default label, so a compiler that
        // warns about unhandled enumerators can point here when WorldUser grows.
        break;
    }
    return root;
}

// Searches PATH; the result is empty when the program is not found, and the caller sees that only
// as a process that does not start.
QString worldProgram(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

// Gives the real user id, the first number of the "Uid:" line. "Uid:\t1001\t1001\t1001\t1001"
// loses its first four characters, simplified() turns the tabs into single spaces, and the first
// field is 1001. A process that is gone, or a file without the line, gives uint(-1), which no user
// has.
uint uidOfProcess(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return uint(-1);
    // Read in one go: files under /proc report a size of 0, so a loop that trusts the size or
    // atEnd() may stop before the first line.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toUInt();
    }
    return uint(-1);
}

// A child process that is stopped when the test is done with it.
class WorldChild : public QProcess {
public:
    // A failing QVERIFY or QCOMPARE returns from the test function at once, so the stop must hang
    // on the scope and not on a line at the test's end. The wait after kill() also reaps the child
    // before QProcess itself is destroyed.
    ~WorldChild() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(worldProbeLimitMs);
        }
    }
};

// What a world made, noted while it lives, to look for after it went.
struct WorldTraces {
    // Names and not User references: the traces are read after the world that owned the users is
    // destroyed.
    QStringList users;
    QString group;
    QString folder;
    QStringList placedFiles;
    QList<qint64> daemons;
};

// Call it while the world lives, also after a failed start(). It copies everything it notes, so
// the result outlives the world.
WorldTraces tracesOf(const SystemBusWorld &world, const QStringList &placedFiles)
{
    WorldTraces traces;
    for (const auto *user : {&world.allowedUser(), &world.otherUser(), &world.tunnelUser()})
        traces.users.append(user->name);
    traces.group = world.groupName();
    traces.folder = world.folder();
    traces.placedFiles = placedFiles;
    // A daemon that does not run has no pid above 0 and is left out. A world whose polkitd never
    // came up thus gives one daemon, a full one gives two.
    for (qint64 pid : {world.busDaemonPid(), world.polkitdPid()}) {
        if (pid > 0)
            traces.daemons.append(pid);
    }
    return traces;
}

// All of `traces` is there (while its world lives).
bool allThere(const WorldTraces &traces)
{
    // Run before the world is destroyed: without it, a wrong name or path in the traces would make
    // leftOver() find nothing and the test pass for no reason.
    for (const QString &name : traces.users) {
        if (!::getpwnam(QFile::encodeName(name).constData()))
            return false;
    }
    if (!::getgrnam(QFile::encodeName(traces.group).constData()))
        return false;
    for (const QString &path : traces.placedFiles + QStringList{traces.folder}) {
        if (!QFileInfo::exists(path))
            return false;
    }
    for (qint64 pid : traces.daemons) {
        if (!worldparts::processLives(pid))
            return false;
    }
    return true;
}

// What of `traces` is still there; empty when nothing.
QStringList leftOver(const WorldTraces &traces)
{
    // Collects everything that remains instead of stopping at the first find, so one failure
    // message shows the whole of it.
    QStringList left;
    for (const QString &name : traces.users + QStringList{traces.group}) {
        // Every name is looked up both as a user and as a group, since each user also has a group
        // of its own name, which could stay behind after the user is removed.
        if (::getpwnam(QFile::encodeName(name).constData()))
            left.append(QStringLiteral("user ") + name);
        if (::getgrnam(QFile::encodeName(name).constData()))
            left.append(QStringLiteral("group ") + name);
    }
    for (const QString &path : traces.placedFiles + QStringList{traces.folder}) {
        if (QFileInfo::exists(path))
            left.append(path);
    }
    for (qint64 pid : traces.daemons) {
        if (worldparts::processLives(pid))
            left.append(QStringLiteral("process %1").arg(pid));
    }
    // The world's list of placed files is not part of the traces; it is found by this process's
    // pid and must be gone too.
    if (QFileInfo::exists(worldparts::placedListPath(QCoreApplication::applicationPid())))
        left.append(worldparts::placedListPath(QCoreApplication::applicationPid()));
    return left;
}

// The repository's copy of a system file.
QByteArray worldSystemFile(const QString &name)
{
    QFile file(QStringLiteral(DUVUZERO_SOURCE_DIR "/system/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A pid no process has.
qint64 deadPid()
{
    // Counts up from a high number, away from the low pids that new processes commonly get. The
    // answer holds for the moment of the check only; nothing reserves the pid.
    for (qint64 pid = 4000000;; ++pid) {
        if (!worldparts::processLives(pid) && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
            return pid;
    }
}

} // namespace

// Lets addColumn() and QFETCH carry the enum. The macro specialises a Qt template and must stand
// at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(WorldUser)

class TestSystemBusWorld : public QObject {
    Q_OBJECT

    std::unique_ptr<SystemBusWorld> m_world;
    // The system files a world places: those the machine did not have.
    QStringList m_placeable;
    // Kept apart from the value, because qgetenv() returns an empty array both for an unset
    // variable and for one set to nothing.
    bool m_hadAddress = false;
    QByteArray m_addressBefore;

    // pkcheck's exit for the tunnel action and the process `pid`.
    int pkcheckExit(qint64 pid, QByteArray *output)
    {
        // Runs as the test's own user with the world's environment, so the question goes to the
        // polkitd on the private bus and not to the machine's.
        QProcess pkcheck;
        pkcheck.setProcessChannelMode(QProcess::MergedChannels);
        pkcheck.setProcessEnvironment(m_world->environment());
        pkcheck.start(worldProgram(QStringLiteral("pkcheck")),
                      {QStringLiteral("--action-id"), tunnelbus::controlAction, QStringLiteral("--process"),
                       QString::number(pid)});
        const bool ended = pkcheck.waitForFinished(worldProbeLimitMs);
        *output = pkcheck.readAll();
        // -1 stands for a pkcheck that did not start, ran past the limit or died by a signal, so
        // none of these can pass for the answer 0 or 2.
        return ended && pkcheck.exitStatus() == QProcess::NormalExit ? pkcheck.exitCode() : -1;
    }

    // A process of `user` that runs until stopped.
    bool startSleeper(QProcess &sleeper, const SystemBusWorld::User &user)
    {
        // Reading the uid back from /proc catches a child that kept root's identity; polkit would
        // otherwise answer for root and the row would test the wrong user.
        m_world->startAs(sleeper, user, worldProgram(QStringLiteral("sleep")), {QStringLiteral("600")});
        return sleeper.waitForStarted(worldProbeLimitMs) && uidOfProcess(sleeper.processId()) == user.uid;
    }

    // The probe owning the service's name as root, answering calls: its
    // first line, "owned" once it does.
    QByteArray startOwner(QProcess &owner)
    {
        owner.setProcessEnvironment(m_world->environment());
        owner.start(QStringLiteral(BUS_NAME_PROBE_PATH), {QStringLiteral("own")});
        if (!owner.waitForStarted(worldProbeLimitMs))
            return "did not start: " + owner.errorString().toUtf8();
        // qWaitFor() keeps the event loop running, which brings in the probe's output. It also
        // stops when the probe ends, so a refused probe is reported at once and not after the full
        // limit.
        if (!QTest::qWaitFor([&] { return owner.canReadLine() || owner.state() == QProcess::NotRunning; },
                             worldProbeLimitMs))
            return "said nothing";
        // Whatever the first line says is returned, so the caller's comparison with "owned" shows
        // the probe's own reason when it fails. Empty when the probe ended without a word.
        return owner.readLine().trimmed();
    }

private slots:
    // A skip or failure here keeps the other test functions from running. Everything noted about
    // the machine is taken before start(), while the world has changed nothing yet.
    void initTestCase()
    {
        const QString reason = SystemBusWorld::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        // Must run before start(): afterwards these files exist in either case, and one the
        // machine owns would be expected to vanish with the world.
        for (const QString &path : {worldparts::busPolicyPath, worldparts::polkitActionPath}) {
            if (!QFileInfo::exists(path))
                m_placeable.append(path);
        }
        // Its name holds this process's pid, so it belongs to this world and needs no check for an
        // earlier copy.
        m_placeable.append(worldparts::rulesFilePath(QCoreApplication::applicationPid()));
        m_hadAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
        m_addressBefore = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        m_world = std::make_unique<SystemBusWorld>();
        // Must come before the first use of QDBusConnection::systemBus(): Qt keeps that connection
        // for the life of the process and would stay on the bus it found first.
        QVERIFY2(m_world->start(), qPrintable(m_world->error()));
    }

    // Asks the private daemon, over a second connection, which process stands behind the unique
    // name of Qt's system bus connection. Another bus may hand out the same unique name, such as
    // ":1.5", but there it would lead to another process, so the pid decides.
    void qtSystemBusIsThePrivateBus()
    {
        QVERIFY(m_world);
        const QDBusConnection bus = QDBusConnection::systemBus();
        QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
        // The private bus's daemon knows this process under Qt's name.
        const QString direct = QStringLiteral("test-system-bus-world-direct");
        const QDBusConnection daemon = QDBusConnection::connectToBus(m_world->busAddress(), direct);
        const QDBusReply<uint> pid = daemon.interface()->servicePid(bus.baseService());
        // Done before the checks, since a failing one returns and would leave the named connection
        // registered.
        QDBusConnection::disconnectFromBus(direct);
        QVERIFY2(pid.isValid(), qPrintable(pid.error().message()));
        QCOMPARE(qint64(pid.value()), QCoreApplication::applicationPid());
    }

    void usersRunAsThemselves_data()
    {
        QTest::addColumn<WorldUser>("who");
        QTest::addColumn<bool>("inGroup");
        QTest::newRow("allowed user") << WorldUser::Allowed << true;
        QTest::newRow("other user") << WorldUser::Other << false;
        QTest::newRow("tunnel user") << WorldUser::Tunnel << false;
    }

    void usersRunAsThemselves()
    {
        QFETCH(WorldUser, who);
        QFETCH(bool, inGroup);
        QVERIFY(m_world);
        const SystemBusWorld::User &user = worldUser(*m_world, who);
        QVERIFY(!user.name.isEmpty() && user.uid != 0 && user.gid != 0);

        const SystemBusWorld::Run id = m_world->runAs(user, worldProgram(QStringLiteral("id")), {});
        QVERIFY2(id.exitCode == 0, id.output.constData());
        const QByteArray name = user.name.toUtf8();
        // The expected start has the form "uid=1001(name) gid=1001(name", cut after the bracket
        // that opens the group's name; the group list is checked on its own below.
        QVERIFY2(id.output.startsWith("uid=" + QByteArray::number(user.uid) + '(' + name + ") gid="
                                      + QByteArray::number(user.gid) + '('),
                 id.output.constData());
        // Its own groups only: none of root's stays with it.
        QStringList groups;
        // From "uid=1001(a) gid=1001(a) groups=1001(a),1002(g)" the part after the last "=" is
        // "1001(a),1002(g)". For "1002(g)" the text after the bracket is "g)", and chopped(1)
        // leaves "g". The trimming matters: with the final line feed still there, chopped(1) would
        // take that and not the bracket.
        for (const QByteArray &group : id.output.trimmed().split('=').last().split(','))
            groups.append(QString::fromUtf8(group.mid(group.indexOf('(') + 1).chopped(1)));
        groups.sort();
        QStringList expected{user.name};
        if (inGroup)
            expected.append(m_world->groupName());
        expected.sort();
        QCOMPARE(groups, expected);

        // Its own private home, and the world's bus, in its environment.
        const QString home = m_world->folder() + QStringLiteral("/home/") + user.name;
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(home).constData(), &info), 0);
        QCOMPARE(info.st_uid, user.uid);
        // The mask drops the file type bits but keeps set-uid, set-gid and sticky: a folder's
        // 040700 becomes 0700, while a sticky 041700 would become 01700 and fail.
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        WorldChild env;
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("WORLD_EXTRA"), QStringLiteral("given"));
        m_world->startAs(env, user, worldProgram(QStringLiteral("env")), {}, extra);
        QVERIFY(env.waitForFinished(worldProbeLimitMs));
        const QList<QByteArray> lines = env.readAllStandardOutput().split('\n');
        // The list is searched for whole lines, so a longer value that merely begins with the
        // expected one does not match.
        QVERIFY(lines.contains("HOME=" + QFile::encodeName(home)));
        QVERIFY(lines.contains("USER=" + name));
        QVERIFY(lines.contains("DBUS_SYSTEM_BUS_ADDRESS=" + m_world->busAddress().toUtf8()));
        QVERIFY(lines.contains("WORLD_EXTRA=given"));
        // Written by the user and not by the test, which as root could write there whatever the
        // owner and mode were.
        const SystemBusWorld::Run touch =
            m_world->runAs(user, worldProgram(QStringLiteral("touch")), {home + QStringLiteral("/written")});
        QVERIFY2(touch.exitCode == 0, touch.output.constData());
    }

    void polkitGrantsTheTestGroupOnly_data()
    {
        QTest::addColumn<WorldUser>("who");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("allowed user") << WorldUser::Allowed << 0;
        // 2 is pkcheck's exit when authentication could still grant the action but no agent is
        // there to ask for it; a flat refusal would be 1.
        QTest::newRow("other user: needs an administrator") << WorldUser::Other << 2;
        QTest::newRow("tunnel user: needs an administrator") << WorldUser::Tunnel << 2;
        QTest::newRow("root") << WorldUser::Root << 0;
    }

    void polkitGrantsTheTestGroupOnly()
    {
        QFETCH(WorldUser, who);
        QFETCH(int, exitCode);
        QVERIFY(m_world);
        WorldChild sleeper;
        // The root row asks about the test process itself, which runs as root; the other rows
        // replace this with the pid of a sleeper run as their user.
        qint64 pid = QCoreApplication::applicationPid();
        if (who != WorldUser::Root) {
            QVERIFY(startSleeper(sleeper, worldUser(*m_world, who)));
            pid = sleeper.processId();
        }
        QByteArray output;
        const int exit = pkcheckExit(pid, &output);
        QVERIFY2(exit == exitCode,
                 qPrintable(QStringLiteral("pkcheck exit %1: %2").arg(exit).arg(QString::fromUtf8(output))));
    }

    void polkitGoesAndComesBack()
    {
        QVERIFY(m_world);
        WorldChild sleeper;
        // The same process is asked about throughout, so a changed answer can come only from
        // polkit's going and coming back.
        QVERIFY(startSleeper(sleeper, m_world->allowedUser()));
        QByteArray output;
        const qint64 first = m_world->polkitdPid();
        QVERIFY(first > 0);

        m_world->stopPolkit();
        QCOMPARE(m_world->polkitdPid(), 0);
        QVERIFY(!worldparts::processLives(first));
        // No authority, and none is started for the question either.
        QVERIFY(pkcheckExit(sleeper.processId(), &output) != 0);
        const QString direct = QStringLiteral("test-system-bus-world-polkit");
        const QDBusConnection daemon = QDBusConnection::connectToBus(m_world->busAddress(), direct);
        // Asked after pkcheck, which had the chance to make the bus start an authority.
        // isServiceRegistered() only looks for an owner and starts nothing itself.
        const QDBusReply<bool> owned =
            daemon.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.PolicyKit1"));
        QDBusConnection::disconnectFromBus(direct);
        QVERIFY(owned.isValid() && !owned.value());

        QVERIFY2(m_world->startPolkit(), qPrintable(m_world->error()));
        QCOMPARE(pkcheckExit(sleeper.processId(), &output), 0);

        const qint64 second = m_world->polkitdPid();
        m_world->restartPolkit();
        QVERIFY(m_world->polkitdPid() > 0);
        // A new pid proves that the daemon was replaced; a restart that did nothing would still
        // pass the check after it.
        QVERIFY(m_world->polkitdPid() != second);
        QCOMPARE(pkcheckExit(sleeper.processId(), &output), 0);
    }

    void onlyRootOwnsTheServiceName_data()
    {
        QTest::addColumn<WorldUser>("who");
        QTest::newRow("allowed user") << WorldUser::Allowed;
        QTest::newRow("other user") << WorldUser::Other;
        QTest::newRow("tunnel user") << WorldUser::Tunnel;
    }

    void onlyRootOwnsTheServiceName()
    {
        QFETCH(WorldUser, who);
        QVERIFY(m_world);
        const SystemBusWorld::Run refused =
            m_world->runAs(worldUser(*m_world, who), QStringLiteral(BUS_NAME_PROBE_PATH), {QStringLiteral("own")});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.output.contains("refused org.freedesktop.DBus.Error.AccessDenied"),
                 refused.output.constData());

        // The counterpart to the refusal: the same probe and the same name succeed for root, so it
        // was the bus policy that refused the user, not a broken probe.
        WorldChild owner;
        QCOMPARE(startOwner(owner), QByteArray("owned"));
    }

    void anyoneCallsTheServiceInterfaces_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray answered = "answered";
        const QByteArray denied = "error org.freedesktop.DBus.Error.AccessDenied";
        QTest::newRow("the service's own") << tunnelbus::interfaceName << QStringLiteral("Status") << answered;
        QTest::newRow("introspection") << QStringLiteral("org.freedesktop.DBus.Introspectable")
                                       << QStringLiteral("Introspect") << answered;
        QTest::newRow("properties") << QStringLiteral("org.freedesktop.DBus.Properties") << QStringLiteral("GetAll")
                                    << answered;
        QTest::newRow("peer") << QStringLiteral("org.freedesktop.DBus.Peer") << QStringLiteral("Ping") << answered;
        // Uses the same method name as the first row, so only the interface can be the reason for
        // the denial.
        QTest::newRow("any other interface") << QStringLiteral("org.duvuzero.Tunnel1.Internal")
                                             << QStringLiteral("Status") << denied;
    }

    void anyoneCallsTheServiceInterfaces()
    {
        QFETCH(QString, interface);
        QFETCH(QString, method);
        QFETCH(QByteArray, answer);
        QVERIFY(m_world);
        WorldChild owner;
        // The name needs an owner that answers; without one, even the allowed calls would fail and
        // a denial would say nothing about the policy.
        QCOMPARE(startOwner(owner), QByteArray("owned"));
        const SystemBusWorld::Run call = m_world->runAs(m_world->otherUser(), QStringLiteral(BUS_NAME_PROBE_PATH),
                                                        {QStringLiteral("call"), interface, method});
        // Its result line; Qt may add warnings of its own on standard error.
        QVERIFY2(call.output.split('\n').contains(answer), call.output.constData());
        QCOMPARE(call.exitCode, answer == "answered" ? 0 : 1);
    }

    // Qt Test runs the slots in the order they are declared, and this one destroys the shared
    // world. Tests that need m_world must stand above it; those below make their own.
    void worldLeavesNothingBehind()
    {
        QVERIFY(m_world);
        const WorldTraces traces = tracesOf(*m_world, m_placeable);
        QCOMPARE(traces.daemons.size(), 2);
        QVERIFY(allThere(traces));
        // A process a test left running as one of the users.
        WorldChild leftRunning;
        QVERIFY(startSleeper(leftRunning, m_world->otherUser()));

        // The destructor is what is tested here, so the traces had to be taken before this line.
        m_world.reset();
        const QStringList left = leftOver(traces);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
        QVERIFY(QTest::qWaitFor([&] { return leftRunning.state() == QProcess::NotRunning; }, worldProbeLimitMs));
        // CrashExit means a signal ended the sleeper: the world killed it, it did not run out its
        // 600 seconds.
        QCOMPARE(leftRunning.exitStatus(), QProcess::CrashExit);
        QCOMPARE(qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"), m_hadAddress);
        QCOMPARE(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"), m_addressBefore);
    }

    void failedStartLeavesNothingBehind()
    {
        // The shared world is still there when this test is run alone by name, and must go before
        // a second one starts.
        m_world.reset();
        auto world = std::make_unique<SystemBusWorld>();
        // "false" ends at once with a failure, so start() gets as far as polkitd and fails there.
        world->setPolkitdProgram(worldProgram(QStringLiteral("false")));
        QVERIFY(!world->start());
        QVERIFY2(world->error().startsWith(QStringLiteral("startPolkit: "))
                     && world->error().contains(QStringLiteral("ended")),
                 qPrintable(world->error()));
        // It failed late, with all but polkitd made.
        const WorldTraces traces = tracesOf(*world, m_placeable);
        QCOMPARE(traces.daemons.size(), 1);
        // A failed start() removes nothing by itself; its things stay until the destructor, which
        // is why they can be noted and checked here.
        QVERIFY(allThere(traces));

        world.reset();
        const QStringList left = leftOver(traces);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
    }

    void startRemovesWhatDeadWorldsLeft()
    {
        m_world.reset();
        const qint64 dead = deadPid();
        // Sets a dead world's copy apart from a fresh one. Without the mark both would be equal,
        // and the last comparison could not tell a replaced file from one left in place.
        const QByteArray deadMark = "<!-- left by a dead world -->\n";
        // A dead world's user, group, folder with a process using it, rules
        // file, and the list of the files it placed.
        const QString user = worldparts::worldName(dead, 'o');
        const QString group = worldparts::worldName(dead, 'g');
        QString failure;
        QVERIFY2(worldparts::runTool(QStringLiteral("groupadd"), {group}, &failure), qPrintable(failure));
        QVERIFY2(worldparts::runTool(QStringLiteral("useradd"), {QStringLiteral("--no-create-home"), user}, &failure),
                 qPrintable(failure));
        const QString folder = worldparts::worldFolderPrefix + QString::number(dead) + QStringLiteral("-left");
        QVERIFY(QDir().mkpath(folder));
        QFile log(folder + QStringLiteral("/log"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.close();
        WorldChild usingFolder;
        // Keeps a file in the folder open, so the clearing has to end a process as well as delete
        // the folder.
        usingFolder.start(worldProgram(QStringLiteral("tail")), {QStringLiteral("-f"), log.fileName()});
        QVERIFY(usingFolder.waitForStarted(worldProbeLimitMs));
        const QString rules = worldparts::rulesFilePath(dead);
        QFile rulesFile(rules);
        QVERIFY(rulesFile.open(QIODevice::WriteOnly));
        rulesFile.close();
        QVERIFY(QDir().mkpath(worldparts::stateFolder));
        QFile list(worldparts::placedListPath(dead));
        QVERIFY(list.open(QIODevice::WriteOnly));
        QStringList listed;
        for (const QString &path : std::as_const(m_placeable)) {
            // The rules file of this process belongs to the new world; the dead one has its own,
            // made above under its own pid.
            if (path != worldparts::rulesFilePath(QCoreApplication::applicationPid())) {
                // Well-formed, as a bus of the machine may read it.
                QFile placed(path);
                QVERIFY(placed.open(QIODevice::WriteOnly));
                placed.write(worldSystemFile(QFileInfo(path).fileName()) + deadMark);
                listed.append(path);
            }
        }
        // One path per line. When the machine already had both system files, nothing is listed and
        // the closing loop has nothing to compare.
        list.write(listed.join(u'\n').toUtf8());
        list.close();

        SystemBusWorld world;
        // The clearing is part of start(): everything checked below must have gone by the time it
        // returns, except that QProcess still needs the event loop to notice the end of its child.
        QVERIFY2(world.start(), qPrintable(world.error()));
        QVERIFY(!::getpwnam(QFile::encodeName(user).constData()));
        // Looks for a group under the user's name, since useradd may have made one along with the
        // user.
        QVERIFY(!::getgrnam(QFile::encodeName(user).constData()));
        QVERIFY(!::getgrnam(QFile::encodeName(group).constData()));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(rules));
        QVERIFY(!QFileInfo::exists(worldparts::placedListPath(dead)));
        QVERIFY(QTest::qWaitFor([&] { return usingFolder.state() == QProcess::NotRunning; }, worldProbeLimitMs));
        // The dead world's files went; the new world placed its own.
        for (const QString &path : std::as_const(listed)) {
            QFile placed(path);
            QVERIFY(placed.open(QIODevice::ReadOnly));
            QCOMPARE(placed.readAll(), worldSystemFile(QFileInfo(path).fileName()));
        }
    }
};

QTEST_GUILESS_MAIN(TestSystemBusWorld)
#include "test_system_bus_world.moc"
