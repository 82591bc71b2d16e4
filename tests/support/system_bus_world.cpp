#include "support/system_bus_world.h"

#include "support/mount_table.h"
#include "support/system_bus_leftovers.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#ifndef DUVUZERO_SOURCE_DIR
#error "DUVUZERO_SOURCE_DIR must name the repository (a compile definition of duvuzero_testsupport)"
#endif

namespace duvuzero::testing {

namespace {

const int worldLockLimitMs = 180000; // a whole world of another test program
const int daemonLimitMs = 30000;
const int stopLimitMs = 10000;
const char busAddressVariable[] = "DBUS_SYSTEM_BUS_ADDRESS";
const QString polkitName = QStringLiteral("org.freedesktop.PolicyKit1");
const QString systemBusConfig = QStringLiteral("/usr/share/dbus-1/system.conf");

QString installedPolkitd()
{
    for (const char *path : {"/usr/lib/polkit-1/polkitd", "/usr/libexec/polkitd", "/usr/lib/polkit/polkitd"}) {
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    }
    return {};
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

qint64 ownPid()
{
    return QCoreApplication::applicationPid();
}

bool makeFolderOfMode(const QString &path, mode_t mode, QString *failure)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), mode) != 0 || ::chmod(name.constData(), mode) != 0) {
        *failure = QStringLiteral("mkdir %1: %2").arg(path, systemError());
        return false;
    }
    return true;
}

// Stops a child process: SIGTERM, then SIGKILL when it does not end in time.
void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, stopLimitMs)) {
        process.kill();
        process.waitForFinished(stopLimitMs);
    }
}

QString outputOf(QProcess &process)
{
    QByteArray output = process.readAllStandardOutput();
    if (process.processChannelMode() != QProcess::MergedChannels)
        output += process.readAllStandardError();
    return QString::fromLocal8Bit(output).trimmed();
}

} // namespace

SystemBusWorld::SystemBusWorld() : m_polkitdProgram(installedPolkitd()) {}

SystemBusWorld::~SystemBusWorld()
{
    tearDown();
}

QString SystemBusWorld::unavailableReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("a private system bus world needs root (users, files under /etc, polkitd)");
    if (worldparts::findTool(QStringLiteral("dbus-daemon")).isEmpty())
        return QStringLiteral("no dbus-daemon (Debian package dbus-daemon)");
    if (installedPolkitd().isEmpty())
        return QStringLiteral("no polkitd (Debian package polkitd)");
    for (const char *tool : {"useradd", "userdel", "groupadd", "groupdel"}) {
        if (worldparts::findTool(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("no %1 (Debian package passwd)").arg(QString::fromLatin1(tool));
    }
    for (const QString &path : {systemBusConfig, QFileInfo(worldparts::busPolicyPath).path(),
                                QFileInfo(worldparts::polkitActionPath).path(), worldparts::rulesFolder}) {
        if (!QFileInfo::exists(path))
            return QStringLiteral("no %1 (Debian packages dbus and polkitd)").arg(path);
    }
    return {};
}

void SystemBusWorld::setPolkitdProgram(const QString &program)
{
    m_polkitdProgram = program;
}

void SystemBusWorld::leaveServiceFilesToPackage()
{
    m_placeServiceFiles = false;
}

bool SystemBusWorld::start()
{
    if (m_started)
        return fail(QStringLiteral("start: this world was started already"));
    m_started = true;
    const QString reason = unavailableReason();
    if (!reason.isEmpty())
        return fail(QStringLiteral("start: ") + reason);
    if (!lockWorlds())
        return false;
    const QStringList problems = worldparts::removeLeftovers();
    if (!problems.isEmpty())
        return fail(QStringLiteral("start: removing what earlier worlds left: ") + problems.join(QStringLiteral("; ")));
    if (!makeFolder() || !makeUsers() || !placeFiles() || !startBus())
        return false;
    m_hadAddress = qEnvironmentVariableIsSet(busAddressVariable);
    m_previousAddress = qgetenv(busAddressVariable);
    qputenv(busAddressVariable, busAddress().toUtf8());
    m_setAddress = true;
    return startPolkit();
}

QString SystemBusWorld::error() const
{
    return m_error;
}

bool SystemBusWorld::fail(const QString &text)
{
    m_error = text;
    return false;
}

bool SystemBusWorld::lockWorlds()
{
    const QByteArray folder = QFile::encodeName(worldparts::stateFolder);
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("start: mkdir %1: %2").arg(worldparts::stateFolder, systemError()));
    struct stat info {};
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0 || (info.st_mode & 022))
        return fail(QStringLiteral("start: %1 is not a folder of root's that only root may write")
                        .arg(worldparts::stateFolder));
    const QString lockPath = worldparts::stateFolder + QStringLiteral("/lock");
    m_lockFd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0)
        return fail(QStringLiteral("start: open %1: %2").arg(lockPath, systemError()));
    const bool locked = QTest::qWaitFor([&] { return ::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0; }, worldLockLimitMs);
    if (!locked) {
        QFile holder(lockPath);
        const QByteArray pid = holder.open(QIODevice::ReadOnly) ? holder.readAll().trimmed() : QByteArray("?");
        return fail(QStringLiteral("start: another world (pid %1) held %2 for %3 s")
                        .arg(QString::fromLatin1(pid), lockPath)
                        .arg(worldLockLimitMs / 1000));
    }
    const QByteArray pid = QByteArray::number(ownPid()) + '\n';
    if (::ftruncate(m_lockFd, 0) != 0 || ::pwrite(m_lockFd, pid.constData(), pid.size(), 0) != pid.size())
        return fail(QStringLiteral("start: writing %1: %2").arg(lockPath, systemError()));
    return true;
}

bool SystemBusWorld::makeFolder()
{
    QByteArray pattern =
        QFile::encodeName(worldparts::worldFolderPrefix + QString::number(ownPid()) + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return fail(QStringLiteral("start: mkdtemp %1: %2").arg(QFile::decodeName(pattern), systemError()));
    m_folder = QFile::decodeName(pattern);
    // Every user reaches the socket in it; each home below is its user's alone.
    QString failure;
    if (::chmod(pattern.constData(), 0755) != 0)
        return fail(QStringLiteral("start: chmod %1: %2").arg(m_folder, systemError()));
    if (!makeFolderOfMode(m_folder + QStringLiteral("/home"), 0755, &failure))
        return fail(QStringLiteral("start: ") + failure);
    return true;
}

bool SystemBusWorld::makeUsers()
{
    const qint64 pid = ownPid();
    m_group = worldparts::worldName(pid, 'g');
    QString failure;
    m_madeGroup = true; // removed at the end even when groupadd fails half-way
    if (!worldparts::runTool(QStringLiteral("groupadd"), {m_group}, &failure))
        return fail(QStringLiteral("start: ") + failure);
    const QString shell = QStringLiteral("/bin/sh");
    const QString allowed = worldparts::worldName(pid, 'a');
    const QString other = worldparts::worldName(pid, 'o');
    const QString secondAllowed = worldparts::worldName(pid, 'b');
    return makeUser(m_allowed, allowed,
                    {QStringLiteral("--home-dir"), m_folder + QStringLiteral("/home/") + allowed,
                     QStringLiteral("--shell"), shell, QStringLiteral("--groups"), m_group})
        && makeUser(m_secondAllowed, secondAllowed,
                    {QStringLiteral("--home-dir"), m_folder + QStringLiteral("/home/") + secondAllowed,
                     QStringLiteral("--shell"), shell, QStringLiteral("--groups"), m_group})
        && makeUser(m_other, other,
                    {QStringLiteral("--home-dir"), m_folder + QStringLiteral("/home/") + other,
                     QStringLiteral("--shell"), shell})
        && makeUser(m_tunnel, worldparts::worldName(pid, 't'),
                    {QStringLiteral("--system"), QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"),
                     QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin")});
}

bool SystemBusWorld::makeUser(User &user, const QString &name, const QStringList &options)
{
    QString failure;
    m_madeUsers.append(name);
    const QStringList arguments = QStringList{QStringLiteral("--no-create-home"), QStringLiteral("--user-group")}
        + options + QStringList{name};
    if (!worldparts::runTool(QStringLiteral("useradd"), arguments, &failure))
        return fail(QStringLiteral("start: ") + failure);
    const passwd *entry = ::getpwnam(QFile::encodeName(name).constData());
    if (!entry)
        return fail(QStringLiteral("start: useradd made no user %1").arg(name));
    user = User{name, entry->pw_uid, entry->pw_gid};
    const QString home = homeOf(user);
    if (!makeFolderOfMode(home, 0700, &failure))
        return fail(QStringLiteral("start: ") + failure);
    if (::chown(QFile::encodeName(home).constData(), user.uid, user.gid) != 0)
        return fail(QStringLiteral("start: chown %1: %2").arg(home, systemError()));
    return true;
}

bool SystemBusWorld::placeFiles()
{
    const QString system = QStringLiteral(DUVUZERO_SOURCE_DIR "/system/");
    QFile policy(system + QStringLiteral("org.duvuzero.Tunnel1.conf"));
    QFile action(system + QStringLiteral("org.duvuzero.tunnel.policy"));
    if (!policy.open(QIODevice::ReadOnly) || !action.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("start: cannot read %1 and %2").arg(policy.fileName(), action.fileName()));
    const QByteArray rules = "// A test's grant, for its life: members of its group may control the tunnel.\n"
                             "polkit.addRule(function (action, subject) {\n"
                             "    if (action.id == \"org.duvuzero.tunnel.control\" && subject.isInGroup(\""
        + m_group.toUtf8()
        + "\"))\n"
          "        return polkit.Result.YES;\n"
          "});\n";
    if (!m_placeServiceFiles)
        return placeFile(worldparts::rulesFilePath(ownPid()), rules);
    return placeFile(worldparts::busPolicyPath, policy.readAll())
        && placeFile(worldparts::polkitActionPath, action.readAll())
        && placeFile(worldparts::rulesFilePath(ownPid()), rules);
}

bool SystemBusWorld::placeFile(const QString &path, const QByteArray &content)
{
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        // The machine's own (or another's): used as it is, left alone. The
        // tests then check that file, not the repository's.
        QFile existing(path);
        if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != content)
            qWarning("SystemBusWorld: %s is there already and differs from the repository's; the world uses it",
                     qPrintable(path));
        return true;
    }
    // Listed before it is written, so a world that dies between the two
    // still has it removed by the next.
    m_placedFiles.append(path);
    QSaveFile list(worldparts::placedListPath(ownPid()));
    if (!list.open(QIODevice::WriteOnly) || list.write(m_placedFiles.join(u'\n').toUtf8() + '\n') < 0 || !list.commit())
        return fail(QStringLiteral("start: writing %1: %2").arg(list.fileName(), list.errorString()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)
        || !file.commit())
        return fail(QStringLiteral("start: writing %1: %2").arg(path, file.errorString()));
    return true;
}

bool SystemBusWorld::startBus()
{
    // The system bus's own configuration, listening in the world's folder,
    // without a pid file, and with its relative include folder made absolute
    // (it would resolve against the copy's folder).
    QFile original(systemBusConfig);
    if (!original.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("start: cannot read %1").arg(systemBusConfig));
    QString config = QString::fromUtf8(original.readAll());
    static const QRegularExpression listen(QStringLiteral("<listen>[^<]*</listen>"));
    static const QRegularExpression pidFile(QStringLiteral("<pidfile>[^<]*</pidfile>"));
    const QString relativeInclude = QStringLiteral("<includedir>system.d</includedir>");
    if (config.count(listen) != 1 || config.count(relativeInclude) != 1)
        return fail(QStringLiteral("start: %1 has not one <listen> and one %2").arg(systemBusConfig, relativeInclude));
    config.replace(listen, QStringLiteral("<listen>%1</listen>").arg(busAddress()));
    config.remove(pidFile);
    config.replace(relativeInclude, QStringLiteral("<includedir>/usr/share/dbus-1/system.d</includedir>"));
    const QString configPath = m_folder + QStringLiteral("/system.conf");
    QFile copy(configPath);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(config.toUtf8()) < 0 || !copy.flush())
        return fail(QStringLiteral("start: writing %1: %2").arg(configPath, copy.errorString()));
    copy.close();

    // In the foreground, a child of this process: it is stopped and reaped
    // here. It prints its address once it listens.
    m_bus = std::make_unique<QProcess>();
    m_bus->start(worldparts::findTool(QStringLiteral("dbus-daemon")),
                 {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    if (!m_bus->waitForStarted(daemonLimitMs))
        return fail(QStringLiteral("start: dbus-daemon did not start: %1").arg(m_bus->errorString()));
    const bool listening = QTest::qWaitFor(
        [&] { return m_bus->canReadLine() || m_bus->state() == QProcess::NotRunning; }, daemonLimitMs);
    const QByteArray line = m_bus->canReadLine() ? m_bus->readLine().trimmed() : QByteArray();
    if (!listening || !line.startsWith(busAddress().toUtf8() + ','))
        return fail(QStringLiteral("start: dbus-daemon did not listen on %1 (printed \"%2\"): %3")
                        .arg(busAddress(), QString::fromUtf8(line), outputOf(*m_bus)));

    m_connectionName = QStringLiteral("duvuzero-system-bus-world-%1").arg(reinterpret_cast<quintptr>(this));
    const QDBusConnection connection = QDBusConnection::connectToBus(busAddress(), m_connectionName);
    if (!connection.isConnected())
        return fail(QStringLiteral("start: cannot connect to %1: %2")
                        .arg(busAddress(), connection.lastError().message()));
    return true;
}

bool SystemBusWorld::busNameHasOwner(const QString &name) const
{
    const QDBusConnection connection(m_connectionName);
    if (!connection.isConnected())
        return false;
    const QDBusReply<bool> reply = connection.interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

bool SystemBusWorld::startPolkit()
{
    if (m_polkit && m_polkit->state() != QProcess::NotRunning)
        return true;
    if (!m_bus || m_bus->state() != QProcess::Running)
        return fail(QStringLiteral("startPolkit: the world's bus does not run"));
    m_polkit = std::make_unique<QProcess>();
    m_polkit->setProcessChannelMode(QProcess::MergedChannels);
    m_polkit->setProcessEnvironment(environment());
    m_polkit->start(m_polkitdProgram, {QStringLiteral("--no-debug")});
    if (!m_polkit->waitForStarted(daemonLimitMs))
        return fail(QStringLiteral("startPolkit: %1 did not start: %2").arg(m_polkitdProgram, m_polkit->errorString()));
    // Ready once it owns its name; it has read the actions and rules by then.
    const bool ready = QTest::qWaitFor(
        [&] { return m_polkit->state() == QProcess::NotRunning || busNameHasOwner(polkitName); }, daemonLimitMs);
    if (m_polkit->state() == QProcess::NotRunning)
        return fail(QStringLiteral("startPolkit: %1 ended (exit %2) before it owned %3: %4")
                        .arg(m_polkitdProgram)
                        .arg(m_polkit->exitCode())
                        .arg(polkitName, outputOf(*m_polkit)));
    if (!ready)
        return fail(QStringLiteral("startPolkit: %1 did not own %2 within %3 ms: %4")
                        .arg(m_polkitdProgram, polkitName)
                        .arg(daemonLimitMs)
                        .arg(outputOf(*m_polkit)));
    return true;
}

void SystemBusWorld::stopPolkit()
{
    if (!m_polkit)
        return;
    stopProcess(*m_polkit);
    if (m_polkit->state() != QProcess::NotRunning)
        fail(QStringLiteral("stopPolkit: polkitd (pid %1) does not end").arg(m_polkit->processId()));
    else if (!QTest::qWaitFor([&] { return !busNameHasOwner(polkitName); }, stopLimitMs))
        fail(QStringLiteral("stopPolkit: %1 still has an owner after polkitd ended").arg(polkitName));
}

void SystemBusWorld::restartPolkit()
{
    stopPolkit();
    startPolkit();
}

QString SystemBusWorld::busAddress() const
{
    return QStringLiteral("unix:path=%1/bus.sock").arg(m_folder);
}

QString SystemBusWorld::folder() const
{
    return m_folder;
}

QString SystemBusWorld::groupName() const
{
    return m_group;
}

const SystemBusWorld::User &SystemBusWorld::allowedUser() const
{
    return m_allowed;
}

const SystemBusWorld::User &SystemBusWorld::secondAllowedUser() const
{
    return m_secondAllowed;
}

const SystemBusWorld::User &SystemBusWorld::otherUser() const
{
    return m_other;
}

const SystemBusWorld::User &SystemBusWorld::tunnelUser() const
{
    return m_tunnel;
}

qint64 SystemBusWorld::busDaemonPid() const
{
    return m_bus && m_bus->state() != QProcess::NotRunning ? m_bus->processId() : 0;
}

qint64 SystemBusWorld::polkitdPid() const
{
    return m_polkit && m_polkit->state() != QProcess::NotRunning ? m_polkit->processId() : 0;
}

QProcessEnvironment SystemBusWorld::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(busAddressVariable), busAddress());
    return environment;
}

QString SystemBusWorld::homeOf(const User &user) const
{
    return m_folder + QStringLiteral("/home/") + user.name;
}

void SystemBusWorld::startAs(QProcess &process, const User &user, const QString &program, const QStringList &arguments,
                             const QProcessEnvironment &extra) const
{
    QProcessEnvironment environment = this->environment();
    const QString home = homeOf(user);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("USER"), user.name);
    environment.insert(QStringLiteral("LOGNAME"), user.name);
    // Root's folders, not the user's (the test programs' own ones among them).
    for (const char *variable : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "DUVUZERO_DOCUMENTS_DIR"})
        environment.remove(QString::fromLatin1(variable));
    // A runtime folder in the user's home, which goes with the world; else
    // Qt and the client make theirs in /tmp, and they outlive the test.
    if (QFileInfo(home).isDir())
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QFileInfo(home).isDir() ? home : m_folder);

    // The user's groups are looked up here: the child only switches.
    const QByteArray name = QFile::encodeName(user.name);
    int count = 0;
    ::getgrouplist(name.constData(), user.gid, nullptr, &count);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 1)), user.gid);
    if (::getgrouplist(name.constData(), user.gid, groups.data(), &count) < 0)
        count = 1; // not in the user database: its own group only
    groups.resize(static_cast<size_t>(count));
    const uid_t uid = user.uid;
    const gid_t gid = user.gid;
    process.setChildProcessModifier([groups, uid, gid] {
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(127);
    });
    process.start(program, arguments);
}

SystemBusWorld::Run SystemBusWorld::runAs(const User &user, const QString &program, const QStringList &arguments,
                                          int limitMs) const
{
    Run run;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    startAs(process, user, program, arguments);
    if (!process.waitForStarted(daemonLimitMs)) {
        run.output = "runAs: " + QFile::encodeName(program) + " did not start: " + process.errorString().toUtf8();
        return run;
    }
    // Waiting on the event loop: the program may call into this process.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, limitMs)) {
        process.kill();
        process.waitForFinished(stopLimitMs);
        run.output = process.readAll() + "\nrunAs: killed after " + QByteArray::number(limitMs) + " ms";
        return run;
    }
    run.output = process.readAll();
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

void SystemBusWorld::tearDown()
{
    if (!m_started)
        return;
    QStringList problems;
    QString failure;
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    stopPolkit();
    // The users' processes go before the bus, so none of them sees it go.
    for (const User *user : {&m_allowed, &m_secondAllowed, &m_other, &m_tunnel}) {
        if (!user->name.isEmpty() && !worldparts::killProcessesOfUser(user->uid, &failure))
            problems.append(failure);
    }
    if (m_bus) {
        stopProcess(*m_bus);
        if (m_bus->state() != QProcess::NotRunning)
            problems.append(QStringLiteral("dbus-daemon (pid %1) does not end").arg(m_bus->processId()));
    }
    for (const QString &name : std::as_const(m_madeUsers)) {
        if (!worldparts::removeUser(name, &failure))
            problems.append(failure);
    }
    if (m_madeGroup && !worldparts::removeGroup(m_group, &failure))
        problems.append(failure);
    for (const QString &path : std::as_const(m_placedFiles)) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            problems.append(QStringLiteral("could not remove %1").arg(path));
    }
    // The list goes last: while a file of it is left, the next world removes it.
    if (problems.isEmpty())
        QFile::remove(worldparts::placedListPath(ownPid()));
    // A killed service leaves its tunnel's tmpfs mounted in the world's folder.
    if (!m_folder.isEmpty())
        unmountAllUnder(m_folder);
    if (!m_folder.isEmpty() && !QDir(m_folder).removeRecursively())
        problems.append(QStringLiteral("could not remove %1").arg(m_folder));
    if (m_setAddress) {
        if (m_hadAddress)
            qputenv(busAddressVariable, m_previousAddress);
        else
            qunsetenv(busAddressVariable);
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd); // lets the next world in
    if (!problems.isEmpty())
        qWarning("SystemBusWorld: left behind: %s", qPrintable(problems.join(QStringLiteral("; "))));
}

} // namespace duvuzero::testing
