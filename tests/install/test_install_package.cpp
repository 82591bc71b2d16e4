// The Debian package on this machine, for real: built from this build folder
// with CPack, installed with apt-get, the installed client run offscreen as
// an ordinary user against the development panel and connected through the
// installed tunnel service (running the sing-box stand-in its configuration
// file names) on a private system bus, then purged. Afterwards nothing of
// ours may remain outside the user's own folders: no file, no tunnel user,
// no bus name, no unit. Needs root; the package is purged also when a step
// fails.
#include "core/preferences.h"
#include "dev_panel.h"
#include "machine_traces.h"
#include "service/tunnel_bus_names.h"
#include "support/system_bus_world.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

constexpr int commandLimitMs = 300000; // cpack, apt-get (it may wait for dpkg's lock)
constexpr int startLimitMs = 30000;
constexpr int connectLimitMs = 90000;
constexpr int stopLimitMs = 15000;

const QString packageName = QStringLiteral("duvuzero");
const QString clientPath = QStringLiteral("/usr/bin/duvuzero");
const QString controlPath = QStringLiteral("/usr/bin/duvuzero-ctl");
const QString servicePath = QStringLiteral("/usr/libexec/duvuzero/duvuzero-service");
const QString helperPath = QStringLiteral("/usr/libexec/duvuzero/QimOVPN");
const QString configPath = QStringLiteral("/etc/duvuzero/service.conf");
const QString assetsPath = QStringLiteral("/usr/share/duvuzero/assets");

struct Command {
    int exitCode = -1;
    QByteArray output;
};

Command runCommand(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                   const QString &folder = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Command command;
    if (!process.waitForStarted(startLimitMs)) {
        command.output = program.toUtf8() + " did not start: " + process.errorString().toUtf8();
        return command;
    }
    if (!process.waitForFinished(commandLimitMs)) {
        process.kill();
        process.waitForFinished(stopLimitMs);
        command.output = process.readAll() + "\n(killed after " + QByteArray::number(commandLimitMs) + " ms)";
        return command;
    }
    command.output = process.readAll();
    if (process.exitStatus() == QProcess::NormalExit)
        command.exitCode = process.exitCode();
    return command;
}

QString dpkgStatus()
{
    return QString::fromUtf8(runCommand(QStringLiteral("dpkg-query"),
                                        {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), packageName},
                                        QProcessEnvironment::systemEnvironment())
                                 .output)
        .trimmed();
}

// A package of ours is on the machine in any state but "not there".
bool packagePresent()
{
    const QString status = dpkgStatus();
    return !status.isEmpty() && !status.contains(QLatin1String("not-installed"))
        && !status.contains(QLatin1String("no packages found"));
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(stopLimitMs)) {
        process.kill();
        process.waitForFinished(stopLimitMs);
    }
}

bool processExists(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

QString statusField(const QString &pid, const QString &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field.toUtf8() + ':'))
            return QString::fromUtf8(line.mid(field.size() + 1)).simplified().section(QLatin1Char(' '), 0, 0);
    }
    return {};
}

bool chownTree(const QString &root, uint uid, uint gid)
{
    bool ok = ::lchown(QFile::encodeName(root).constData(), uid, gid) == 0;
    QDirIterator entries(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        ok = ::lchown(QFile::encodeName(entries.next()).constData(), uid, gid) == 0 && ok;
    return ok;
}

QStringList busNames(const QString &method)
{
    QDBusInterface bus(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                       QStringLiteral("org.freedesktop.DBus"), QDBusConnection::systemBus());
    const QDBusReply<QStringList> reply = bus.call(method);
    return reply.isValid() ? reply.value() : QStringList{QStringLiteral("<no answer: %1>").arg(reply.error().message())};
}

struct TunnelStatus {
    QString state;
    QString protocol;
    qint64 pid = 0;
};

TunnelStatus tunnelStatus()
{
    QDBusInterface service(tunnelbus::serviceName, tunnelbus::objectPath, tunnelbus::interfaceName,
                           QDBusConnection::systemBus());
    const QDBusMessage reply = service.call(QStringLiteral("Status"));
    const QVariantList values = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || values.size() != 5)
        return {QStringLiteral("<no answer: %1>").arg(reply.errorMessage()), {}, 0};
    return {values.at(0).toString(), values.at(1).toString(), values.at(3).toLongLong()};
}

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file ") + path.toUtf8() + '>';
}

// What the test started and installed, undone in reverse when the test ends
// however it ends: the client, the service, the package (purged with its
// maintainer scripts, which stop the service), whatever a faulty purge left
// that was not there before, and the stand-in's folder. Declared after the
// world, so the bus is still there for the purge.
struct Installation {
    QProcessEnvironment environment;
    QProcess client;
    QProcess service;
    QString standInFolder;
    MachineTraces before;
    QStringList skipped;
    bool mayBeInstalled = false;

    ~Installation()
    {
        stop(client);
        if (mayBeInstalled && packagePresent()) {
            const Command purge = runCommand(QStringLiteral("apt-get"),
                                             {QStringLiteral("purge"), QStringLiteral("-y"),
                                              QStringLiteral("-o"), QStringLiteral("DPkg::Lock::Timeout=240"), packageName},
                                             environment);
            if (purge.exitCode != 0) {
                qWarning("purge after a failure: %s", purge.output.constData());
                runCommand(QStringLiteral("dpkg"), {QStringLiteral("--purge"), QStringLiteral("--force-all"), packageName},
                           environment);
            }
        }
        stop(service);
        if (mayBeInstalled)
            sweepLeftovers();
        if (!standInFolder.isEmpty())
            QDir(standInFolder).removeRecursively();
    }

    void sweepLeftovers()
    {
        const MachineTraces after = MachineTraces::read(skipped);
        const QByteArray name = tunnelUserName.toUtf8();
        if (after.tunnelUser && !before.tunnelUser)
            runCommand(QStringLiteral("userdel"), {tunnelUserName}, environment);
        if (after.tunnelGroup && !before.tunnelGroup && ::getgrnam(name.constData()))
            runCommand(QStringLiteral("groupdel"), {tunnelUserName}, environment);
        // Deepest first, so a folder is empty when its turn comes.
        QStringList paths = after.paths;
        std::sort(paths.begin(), paths.end(), std::greater<>());
        for (const QString &path : paths) {
            if (std::binary_search(before.paths.begin(), before.paths.end(), path))
                continue;
            const QFileInfo info(path);
            if (info.isDir() && !info.isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    }
};

} // namespace

class TestInstallPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("the install test needs root: it installs and purges the Debian package with apt-get");
        const QString reason = SystemBusWorld::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        if (packagePresent())
            QSKIP("the package duvuzero is on this machine already; the test installs and purges one of its own");
        if (QStringLiteral(DUVUZERO_INSTALL_PREFIX) != QLatin1String("/usr"))
            QSKIP("the build folder's install prefix is " DUVUZERO_INSTALL_PREFIX "; the package is made for /usr");
        // The installed client finds its own assets, not the build tree's.
        qunsetenv("DUVUZERO_ASSETS_DIR");
    }

    void installConnectAndPurge()
    {
        SystemBusWorld world;
        world.leaveServiceFilesToPackage();
        QVERIFY2(world.start(), qPrintable(world.error()));
        const QStringList clone{QStringLiteral(DUVUZERO_SOURCE_DIR), QStringLiteral(DUVUZERO_BUILD_DIR)};
        const MachineTraces before = MachineTraces::read(clone);

        Installation installation;
        installation.before = before;
        installation.skipped = clone;
        installation.environment = world.environment();
        installation.environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));

        // The package, from this build folder's programs.
        QTemporaryDir packages;
        QVERIFY(packages.isValid());
        const Command cpack =
            runCommand(QStringLiteral(CPACK_COMMAND),
                       {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), packages.path(),
                        QStringLiteral("--config"), QStringLiteral(DUVUZERO_BUILD_DIR "/CPackConfig.cmake")},
                       QProcessEnvironment::systemEnvironment(), QStringLiteral(DUVUZERO_BUILD_DIR));
        QVERIFY2(cpack.exitCode == 0, cpack.output.constData());
        const QString architecture = QString::fromUtf8(
            runCommand(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}, installation.environment)
                .output.trimmed());
        const QString deb =
            packages.filePath(QStringLiteral("duvuzero_" DUVUZERO_VERSION "_%1.deb").arg(architecture));
        QVERIFY2(QFileInfo::exists(deb), qPrintable(deb + QStringLiteral(" not made: ") + QString::fromUtf8(cpack.output)));
        // Debian's own checks find no error in it (warnings may stand).
        const Command lintian = runCommand(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error"), deb},
                                           QProcessEnvironment::systemEnvironment());
        QVERIFY2(lintian.exitCode == 0, lintian.output.constData());

        // Installed with its dependencies, the maintainer scripts talking to the private bus.
        installation.mayBeInstalled = true;
        const Command install = runCommand(QStringLiteral("apt-get"),
                                           {QStringLiteral("install"), QStringLiteral("-y"),
                                            QStringLiteral("--no-install-recommends"), QStringLiteral("-o"),
                                            QStringLiteral("DPkg::Lock::Timeout=240"), deb},
                                           installation.environment);
        QVERIFY2(install.exitCode == 0, install.output.constData());
        QCOMPARE(dpkgStatus(), QStringLiteral("install ok installed"));
        checkInstalledLayout();
        if (QTest::currentTestFailed())
            return;
        const QByteArray tunnelUser = tunnelUserName.toUtf8();
        const passwd *account = ::getpwnam(tunnelUser.constData());
        QVERIFY2(account, "postinst made no tunnel user");
        const uint tunnelUid = account->pw_uid;
        QVERIFY2(tunnelUid < 1000, "the tunnel user is not a system user");
        QCOMPARE(QString::fromUtf8(account->pw_shell), QStringLiteral("/usr/sbin/nologin"));
        QVERIFY2(QTest::qWaitFor([] { return busNames(QStringLiteral("ListActivatableNames")).contains(tunnelbus::serviceName); },
                                 startLimitMs),
                 "the system bus does not know the service's activation file");

        // The configuration names the sing-box stand-in, in a folder only root may change.
        installation.standInFolder = QStringLiteral("/run/duvuzero-install-test-%1").arg(::getpid());
        QVERIFY(QDir().mkpath(installation.standInFolder));
        QVERIFY(::chmod(QFile::encodeName(installation.standInFolder).constData(), 0755) == 0);
        const QString standIn = installation.standInFolder + QStringLiteral("/sing-box");
        QVERIFY(QFile::copy(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), standIn));
        QVERIFY(::chmod(QFile::encodeName(standIn).constData(), 0755) == 0);
        nameSingBox(standIn);
        if (QTest::currentTestFailed())
            return;

        // The installed service on the private bus, as the bus would start it.
        installation.service.setProcessChannelMode(QProcess::MergedChannels);
        installation.service.setProcessEnvironment(world.environment());
        installation.service.start(servicePath, {});
        QVERIFY2(installation.service.waitForStarted(startLimitMs), qPrintable(installation.service.errorString()));
        QVERIFY2(QTest::qWaitFor(
                     [] { return QDBusConnection::systemBus().interface()->isServiceRegistered(tunnelbus::serviceName).value(); },
                     startLimitMs),
                 installation.service.readAll().constData());

        // The development panel (served while this test waits), and the
        // installed client as an ordinary user with a guest account who
        // asked to connect at start.
        devpanel::DevPanel panel;
        QVERIFY(panel.start() != 0);
        const QString token =
            panel.state().createGuest(QStringLiteral("guest-install@guest.duvuzero.net")).appAccountToken;
        const SystemBusWorld::User &user = world.allowedUser();
        const QString home = world.folder() + QStringLiteral("/home/") + user.name;
        {
            Preferences stored(home + QStringLiteral("/config/preferences.json"),
                               home + QStringLiteral("/data/preferences.key"));
            stored.setBool(QStringLiteral("autoConnect"), true);
            stored.setString(QStringLiteral("app_account_token"), token);
        }
        QVERIFY(chownTree(home, user.uid, user.gid));
        QProcessEnvironment clientEnvironment;
        clientEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        clientEnvironment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        clientEnvironment.insert(QStringLiteral("DUVUZERO_PANEL_API_URL"), panel.baseUrl());
        clientEnvironment.insert(QStringLiteral("DUVUZERO_CONFIG_DIR"), home + QStringLiteral("/config"));
        clientEnvironment.insert(QStringLiteral("DUVUZERO_DATA_DIR"), home + QStringLiteral("/data"));
        clientEnvironment.insert(QStringLiteral("DUVUZERO_DOCUMENTS_DIR"), home + QStringLiteral("/documents"));
        const QString clientLog = home + QStringLiteral("/client.log");
        clientEnvironment.insert(QStringLiteral("DUVUZERO_LOG_FILE"), clientLog);
        installation.client.setProcessChannelMode(QProcess::MergedChannels);
        world.startAs(installation.client, user, clientPath, {}, clientEnvironment);
        QVERIFY2(installation.client.waitForStarted(startLimitMs), qPrintable(installation.client.errorString()));

        // Connected through the service: the stand-in runs as the tunnel user.
        TunnelStatus status;
        const bool connected = QTest::qWaitFor(
            [&] {
                status = tunnelStatus();
                return status.state == QLatin1String("connected") || installation.client.state() == QProcess::NotRunning;
            },
            connectLimitMs);
        QVERIFY2(connected && status.state == QLatin1String("connected"),
                 qPrintable(QStringLiteral("service state %1; client log:\n%2\nclient output:\n%3\nservice output:\n%4")
                                .arg(status.state, QString::fromUtf8(fileText(clientLog)),
                                     QString::fromUtf8(installation.client.readAll()),
                                     QString::fromUtf8(installation.service.readAll()))));
        QCOMPARE(status.protocol, QStringLiteral("sing-box"));
        const QString pid = QString::number(status.pid);
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(), standIn);
        QCOMPARE(statusField(pid, QStringLiteral("Uid")), QString::number(tunnelUid));
        QCOMPARE(installation.client.state(), QProcess::Running);
        const QByteArray log = fileText(clientLog);
        QVERIFY2(log.contains("sing-box runs through the tunnel service"), log.constData());

        // The installed duvuzero-ctl reaches the installed client over the user's control socket.
        // The client says "connected" once its start has settled (half a
        // second after the service's program runs): asked until then.
        QByteArray answer;
        const bool saidConnected = QTest::qWaitFor([&] {
            QProcess control;
            control.setProcessChannelMode(QProcess::MergedChannels);
            world.startAs(control, user, controlPath, {QStringLiteral("status"), QStringLiteral("--json")},
                          clientEnvironment);
            if (!control.waitForFinished(startLimitMs))
                return false;
            answer = control.readAll();
            if (control.exitStatus() != QProcess::NormalExit || control.exitCode() != 0)
                return false;
            return QJsonDocument::fromJson(answer).object().value(QStringLiteral("state")).toString()
                == QStringLiteral("connected");
        }, startLimitMs);
        QVERIFY2(saidConnected, answer.constData());

        // The client ends; the tunnel is the service's and stays until the purge stops it.
        stop(installation.client);
        const Command purge = runCommand(QStringLiteral("apt-get"),
                                         {QStringLiteral("purge"), QStringLiteral("-y"), QStringLiteral("-o"),
                                          QStringLiteral("DPkg::Lock::Timeout=240"), packageName},
                                         installation.environment);
        QVERIFY2(purge.exitCode == 0, purge.output.constData());
        QVERIFY2(!packagePresent(), qPrintable(dpkgStatus()));
        QVERIFY2(installation.service.waitForFinished(stopLimitMs), "the purge left the service running");
        QVERIFY2(QTest::qWaitFor([&] { return !processExists(status.pid); }, stopLimitMs),
                 "the purge left the tunnel program running");

        const MachineTraces after = MachineTraces::read(clone);
        const QStringList left = before.addedIn(after);
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left after the purge:\n") + left.join(QLatin1Char('\n'))));
        QVERIFY(!QDBusConnection::systemBus().interface()->isServiceRegistered(tunnelbus::serviceName).value());
        QVERIFY2(QTest::qWaitFor([] { return !busNames(QStringLiteral("ListActivatableNames")).contains(tunnelbus::serviceName); },
                                 startLimitMs),
                 "the system bus can still start the service");
    }

private:
    // The files of the package at the places the desktop, the bus, polkit
    // and systemd read them, and the client's program links.
    void checkInstalledLayout()
    {
        const QString id = QStringLiteral("org.duvuzero.DuvuzERO");
        const QStringList files{
            clientPath,
            controlPath,
            servicePath,
            QStringLiteral("/usr/libexec/duvuzero/duvuzero-dns-hook"),
            helperPath,
            assetsPath + QStringLiteral("/logo.svg"),
            QStringLiteral("/usr/share/applications/%1.desktop").arg(id),
            QStringLiteral("/usr/share/metainfo/%1.metainfo.xml").arg(id),
            QStringLiteral("/usr/share/icons/hicolor/scalable/apps/%1.svg").arg(id),
            QStringLiteral("/usr/share/icons/hicolor/16x16/apps/%1.png").arg(id),
            QStringLiteral("/usr/share/icons/hicolor/512x512/apps/%1.png").arg(id),
            QStringLiteral("/usr/lib/systemd/system/duvuzero-service.service"),
            QStringLiteral("/usr/share/dbus-1/system.d/org.duvuzero.Tunnel1.conf"),
            QStringLiteral("/usr/share/dbus-1/system-services/org.duvuzero.Tunnel1.service"),
            QStringLiteral("/usr/share/polkit-1/actions/org.duvuzero.tunnel.policy"),
            QStringLiteral("/usr/lib/sysusers.d/duvuzero.conf"),
            configPath,
            QStringLiteral("/usr/share/doc/duvuzero/copyright"),
        };
        for (const QString &file : files)
            QVERIFY2(QFileInfo(file).isFile(), qPrintable(file + QStringLiteral(" is not installed")));
        for (const QString &program : {clientPath, controlPath, servicePath, helperPath})
            QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
        // The client unpacks the helper from its asset folder: a link to the program.
        QCOMPARE(QFileInfo(assetsPath + QStringLiteral("/openvpn/QimOVPN")).canonicalFilePath(), helperPath);
        const QByteArray entry = fileText(QStringLiteral("/usr/share/applications/%1.desktop").arg(id));
        QVERIFY2(entry.contains("\nExec=duvuzero %u\n"), entry.constData());
        QVERIFY2(entry.contains("\nMimeType=x-scheme-handler/duvuzero;\n"), entry.constData());
        QVERIFY2(entry.contains("\nIcon=" + id.toUtf8() + '\n'), entry.constData());
    }

    // Points the installed configuration's "singbox" at `program`.
    void nameSingBox(const QString &program)
    {
        QFile config(configPath);
        QVERIFY(config.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = config.readAll().split('\n');
        config.close();
        int named = 0;
        for (QByteArray &line : lines) {
            if (line.startsWith("singbox =")) {
                line = "singbox = " + QFile::encodeName(program);
                ++named;
            }
        }
        QCOMPARE(named, 1);
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(config.write(lines.join('\n')) > 0);
    }
};

QTEST_GUILESS_MAIN(TestInstallPackage)
#include "test_install_package.moc"
