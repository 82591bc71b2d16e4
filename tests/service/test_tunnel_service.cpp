// The tunnel service on a private system bus with polkitd, called as
// throwaway users: who may start, stop and read a tunnel, what the tunnel
// program runs as, what it refuses, and what a killed service leaves.
#include "support/mount_table.h"
#include "support/singbox_stand_in.h"
#include "support/system_bus_leftovers.h"
#include "support/system_bus_world.h"
#include "tunnel_call_as.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QDBusConnection>
#include <QTest>

#include <linux/magic.h>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace duvuzero::testing;
using User = SystemBusWorld::User;

class TestTunnelService : public QObject {
    Q_OBJECT

signals:
    void polkitChanged();

private:
    std::unique_ptr<SystemBusWorld> m_world;
    std::unique_ptr<QProcess> m_service;

    QString programFolder() const { return m_world->folder() + QStringLiteral("/programs"); }
    QString singbox() const { return programFolder() + QStringLiteral("/sing-box"); }
    QString runtimeFolder() const { return m_world->folder() + QStringLiteral("/run"); }
    // The tunnel folders in the runtime folder: each start makes a fresh one.
    QStringList tunnelFolders() const
    {
        return QDir(runtimeFolder()).entryList({QStringLiteral("tunnel*")}, QDir::AllEntries | QDir::System | QDir::Hidden)
            .filter(QRegularExpression(QStringLiteral("^tunnel(\\..*)?$")));
    }

    bool startService()
    {
        m_service = std::make_unique<QProcess>();
        m_service->setProcessEnvironment(m_world->environment());
        m_service->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_service->start(QStringLiteral(DUVUZERO_SERVICE_EXECUTABLE),
                         {QStringLiteral("--config"), m_world->folder() + QStringLiteral("/service.conf")});
        if (!m_service->waitForStarted(10000))
            return false;
        // Answering as root once it owns its name.
        return QTest::qWaitFor([&] { return call(root(), {QStringLiteral("status")}).startsWith("ok "); }, 20000);
    }

    void killService()
    {
        if (!m_service || m_service->state() == QProcess::NotRunning)
            return;
        m_service->kill();
        QVERIFY(ended(*m_service, 10000));
    }

    static User root() { return rootUser(); }
    static bool ended(QProcess &process, int limitMs) { return processEnded(process, limitMs); }

    // One call through tunnel_call as `user`: its line of answer.
    QByteArray call(const User &user, const QStringList &arguments) const
    {
        return callTunnelAs(*m_world, user, QStringLiteral(TUNNEL_CALL_EXECUTABLE), arguments);
    }

    QJsonArray answer(const User &user, const QStringList &arguments) const
    {
        const QByteArray line = call(user, arguments);
        if (!line.startsWith("ok "))
            return {};
        return QJsonDocument::fromJson(line.mid(3)).array();
    }

    // A configuration file any test user may read.
    QString configFile(const QString &text) const
    {
        static int count = 0;
        const QString path = m_world->folder() + QStringLiteral("/config-%1.json").arg(++count);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) != text.toUtf8().size())
            return {};
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
        return path;
    }

    // The processes the tunnel user runs.
    QList<qint64> tunnelProcesses() const { return worldparts::livingProcessesOf(m_world->tunnelUser().uid); }

    // A /proc/<pid>/status value; the first of several (the real uid).
    static QByteArray statusField(qint64 pid, const QByteArray &name)
    {
        return worldparts::statusField(pid, name).simplified().split(' ').value(0);
    }

private slots:
    void init()
    {
        if (const QString reason = SystemBusWorld::unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_world = std::make_unique<SystemBusWorld>();
        QVERIFY2(m_world->start(), qPrintable(m_world->error()));
        // The stand-in as an installed sing-box: root's, in a folder only root changes.
        QVERIFY(!placeServiceWithSingBox(*m_world, QStringLiteral(FAKE_SINGBOX_EXECUTABLE), singbox(), runtimeFolder())
                     .isEmpty());
        QVERIFY(startService());
    }

    void cleanup()
    {
        killService();
        m_service.reset();
        // What a failed test left mounted, or nested deeper than a path may
        // be long, would hold the world's folder.
        if (m_world) {
            unmountAllUnder(m_world->folder());
            QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--one-file-system"), runtimeFolder()});
        }
        m_world.reset();
    }

    // The allowed user's tunnel runs as the tunnel user with CAP_NET_ADMIN
    // alone, from a private folder; a stop ends it.
    void allowedUserRunsSingBoxAsTheTunnelUser()
    {
        const User &user = m_world->allowedUser();
        QCOMPARE(call(user, {QStringLiteral("start-singbox"), configFile(acceptedConfig())}), QByteArray("ok []"));
        const QJsonArray status = answer(user, {QStringLiteral("status")});
        QCOMPARE(status.at(0).toString(), QStringLiteral("connected"));
        QCOMPARE(status.at(1).toString(), QStringLiteral("sing-box"));
        const qint64 pid = status.at(3).toInteger();
        QVERIFY(pid > 0);
        QCOMPARE(statusField(pid, "Uid"), QByteArray::number(m_world->tunnelUser().uid));
        QCOMPARE(statusField(pid, "CapEff"), QByteArray("0000000000001000")); // CAP_NET_ADMIN only
        QCOMPARE(statusField(pid, "NoNewPrivs"), QByteArray("1"));
        const QStringList folders = tunnelFolders();
        QCOMPARE(folders.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^tunnel\\.[A-Za-z0-9]{6}$")).match(folders.first()).hasMatch(),
                 qPrintable(folders.first()));
        const QString folder = runtimeFolder() + QLatin1Char('/') + folders.first();
        struct stat info {};
        QCOMPARE(::stat(folder.toLocal8Bit().constData(), &info), 0);
        QCOMPARE(info.st_uid, m_world->tunnelUser().uid);
        QCOMPARE(info.st_mode & 07777, 0700u);
        // A small tmpfs of its own: the tunnel user cannot fill the runtime folder's.
        struct statfs fileSystem {};
        QCOMPARE(::statfs(folder.toLocal8Bit().constData(), &fileSystem), 0);
        QCOMPARE(fileSystem.f_type, TMPFS_MAGIC);
        QVERIFY(mountedUnder(runtimeFolder()));
        // sing-box reads the checked copy: the service's device, its mixed
        // inbound on sing-box's default address, written in.
        QFile written(folder + QStringLiteral("/config.json"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const duvuzero::Json config = duvuzero::parseOutsideJson(written.readAll());
        using Pointer = duvuzero::Json::json_pointer;
        QVERIFY(config.value(Pointer("/inbounds/0/interface_name"), std::string()) == "duvuzero-tun");
        QVERIFY(config.value(Pointer("/inbounds/1/listen"), std::string()) == "127.0.0.1");
        // The program's output is the owner's to read.
        QVERIFY(QTest::qWaitFor([&] {
            return answer(user, {QStringLiteral("output"), QStringLiteral("0")}).at(0).toArray().contains(
                QStringLiteral("INFO[0000] sing-box started (0.01s)"));
        }, 20000));

        QCOMPARE(call(user, {QStringLiteral("stop")}), QByteArray("ok [true]"));
        QCOMPARE(answer(user, {QStringLiteral("status")}).at(0).toString(), QStringLiteral("down"));
        QVERIFY(QTest::qWaitFor([&] { return tunnelProcesses().isEmpty(); }, 20000));
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(tunnelFolders(), QStringList());
        QVERIFY(!mountedUnder(runtimeFolder()));
    }

    // A program of the tunnel user's beside its tunnel nests folders deeper
    // than a path may be long in the tunnel's folder, which removal by path
    // cannot follow, and outlives the tunnel keeping a link to a file of
    // root's at the name the service writes: the next start leaves root's
    // file as it was, in a fresh folder of its own.
    void linksLeftInTheTunnelFolderNeverReachRoot()
    {
        const QString victim = m_world->folder() + QStringLiteral("/victim");
        const QByteArray victimContent = "root's own\n";
        QFile victimFile(victim);
        QVERIFY(victimFile.open(QIODevice::WriteOnly));
        QCOMPARE(victimFile.write(victimContent), victimContent.size());
        victimFile.close();
        QCOMPARE(::chmod(QFile::encodeName(victim).constData(), 0644), 0);
        const User &user = m_world->allowedUser();
        const User &tunnel = m_world->tunnelUser();
        QCOMPARE(call(user, {QStringLiteral("start-singbox"), configFile(acceptedConfig())}), QByteArray("ok []"));
        const QStringList first = tunnelFolders();
        QCOMPARE(first.size(), 1);
        const QString folder = runtimeFolder() + QLatin1Char('/') + first.first();
        const QByteArray nested = m_world->runAs(tunnel, QStringLiteral(TUNNEL_USER_PROBE),
                                                 {QStringLiteral("nest"), folder, QStringLiteral("25"), QStringLiteral("200")})
                                      .output.trimmed();
        QCOMPARE(nested, QByteArray("nested 25 bottom"));
        QProcess planter;
        m_world->startAs(planter, tunnel, QStringLiteral(TUNNEL_USER_PROBE),
                         {QStringLiteral("replant"), folder, victim, QStringLiteral("30"), QStringLiteral("config.json")});
        QVERIFY(QTest::qWaitFor([&] { return planter.canReadLine(); }, 20000));
        QCOMPARE(planter.readLine().trimmed(), QByteArray("planting"));
        QCOMPARE(call(user, {QStringLiteral("stop")}), QByteArray("ok [true]"));

        QCOMPARE(call(user, {QStringLiteral("start-singbox"), configFile(acceptedConfig())}), QByteArray("ok []"));
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(victim).constData(), &info), 0);
        QVERIFY(victimFile.open(QIODevice::ReadOnly));
        QCOMPARE(victimFile.readAll(), victimContent);
        QCOMPARE(info.st_uid, 0u);
        QCOMPARE(info.st_mode & 07777, 0644u);
        const QStringList second = tunnelFolders();
        QCOMPARE(second.size(), 1);
        QVERIFY(second.first() != first.first());
        QCOMPARE(call(user, {QStringLiteral("stop")}), QByteArray("ok [true]"));
        QCOMPARE(tunnelFolders(), QStringList());
        QVERIFY(!mountedUnder(runtimeFolder()));
        // Its folder gone, the planter gives up by itself.
        QVERIFY(ended(planter, 40000));
    }

    // A tunnel folder left by an earlier run that cannot be removed (here a
    // file system mounted inside it) refuses every start while it stays;
    // once it can go, the next start removes it.
    void unremovableFolderRefusesStarts()
    {
        const QString leftover = runtimeFolder() + QStringLiteral("/tunnel");
        const QString inner = leftover + QStringLiteral("/inner");
        QVERIFY(QDir().mkpath(inner));
        QCOMPARE(::mount("dvz-test", QFile::encodeName(inner).constData(), "tmpfs", 0, "size=1m"), 0);
        const User &user = m_world->allowedUser();
        for (int start = 0; start < 2; ++start) {
            const QByteArray answered = call(user, {QStringLiteral("start-singbox"), configFile(acceptedConfig())});
            QVERIFY2(answered.startsWith("error org.duvuzero.Tunnel1.Error.StartFailed: the folder of an earlier "
                                         "tunnel cannot be removed: cannot remove " + leftover.toUtf8() + "/inner"),
                     answered.constData());
            QCOMPARE(tunnelProcesses(), QList<qint64>());
            QCOMPARE(answer(user, {QStringLiteral("status")}).at(0).toString(), QStringLiteral("down"));
        }
        QCOMPARE(::umount2(QFile::encodeName(inner).constData(), MNT_DETACH), 0);
        QCOMPARE(call(user, {QStringLiteral("start-singbox"), configFile(acceptedConfig())}), QByteArray("ok []"));
        QVERIFY(!QFileInfo::exists(leftover));
        QCOMPARE(call(user, {QStringLiteral("stop")}), QByteArray("ok [true]"));
        QCOMPARE(tunnelFolders(), QStringList());
    }

    // A user polkit does not allow starts nothing, and cannot stop, read or
    // listen to the allowed user's tunnel; its owner hears it end.
    void othersCannotStartStopOrRead()
    {
        const User &other = m_world->otherUser();
        const User &owner = m_world->allowedUser();
        const QString config = configFile(acceptedConfig());
        QVERIFY(call(other, {QStringLiteral("start-singbox"), config})
                    .startsWith("error org.duvuzero.Tunnel1.Error.PermissionDenied: "));
        QCOMPARE(tunnelProcesses(), QList<qint64>());

        QCOMPARE(call(owner, {QStringLiteral("start-singbox"), config}), QByteArray("ok []"));
        QProcess ownerHears, otherHears;
        m_world->startAs(ownerHears, owner, QStringLiteral(TUNNEL_CALL_EXECUTABLE), {QStringLiteral("listen"), QStringLiteral("8000")});
        m_world->startAs(otherHears, other, QStringLiteral(TUNNEL_CALL_EXECUTABLE), {QStringLiteral("listen"), QStringLiteral("8000")});
        QVERIFY(QTest::qWaitFor([&] { return ownerHears.canReadLine() && otherHears.canReadLine(); }, 20000));
        QCOMPARE(ownerHears.readLine().trimmed(), QByteArray("listening watching"));
        QCOMPARE(otherHears.readLine().trimmed(), QByteArray("listening refused"));

        for (const QString &command : {QStringLiteral("stop"), QStringLiteral("output")}) {
            QVERIFY2(call(other, {command, QStringLiteral("0")})
                         .startsWith("error org.duvuzero.Tunnel1.Error.PermissionDenied: "),
                     qPrintable(command));
        }
        QCOMPARE(answer(owner, {QStringLiteral("status")}).at(0).toString(), QStringLiteral("connected"));
        QCOMPARE(tunnelProcesses().size(), 1);

        QCOMPARE(call(owner, {QStringLiteral("stop")}), QByteArray("ok [true]"));
        QVERIFY(ended(ownerHears, 20000) && ended(otherHears, 20000));
        const QByteArray heard = ownerHears.readAll();
        QVERIFY2(heard.contains("signal StatusChanged [\"down\",\"sing-box\""), heard.constData());
        QCOMPARE(otherHears.readAll(), QByteArray());
    }

    // A second user polkit allows may not stop, read or follow the first
    // one's tunnel, nor learn its program; root may stop it.
    void onlyTheOwnerOrRootControlsATunnel()
    {
        const User &owner = m_world->allowedUser();
        const User &second = m_world->secondAllowedUser();
        QCOMPARE(call(owner, {QStringLiteral("start-singbox"), configFile(acceptedConfig())}), QByteArray("ok []"));
        for (const QString &command : {QStringLiteral("stop"), QStringLiteral("output")}) {
            const QByteArray answered = call(second, {command, QStringLiteral("0")});
            QVERIFY2(answered.startsWith("error org.duvuzero.Tunnel1.Error.PermissionDenied: the VPN tunnel belongs to another user"),
                     answered.constData());
        }
        const QJsonArray seen = answer(second, {QStringLiteral("status")});
        QCOMPARE(seen.at(0).toString(), QStringLiteral("connected"));
        QCOMPARE(seen.at(3).toInteger(), 0); // not the owner: no pid
        QVERIFY(call(second, {QStringLiteral("start-singbox"), configFile(acceptedConfig())})
                    .startsWith("error org.duvuzero.Tunnel1.Error.Busy: "));
        QCOMPARE(tunnelProcesses().size(), 1);
        QCOMPARE(call(root(), {QStringLiteral("stop")}), QByteArray("ok [true]"));
        QCOMPARE(tunnelProcesses(), QList<qint64>());
    }

    // The client's real road, as the allowed user, goes through the service:
    // sing-box runs as the tunnel user and the client shows connected; a
    // client started again finds the tunnel connected, and its tap ends it.
    void clientConnectsThroughTheServiceAndRestores()
    {
        const User &user = m_world->allowedUser();
        const QByteArray connected = m_world->runAs(user, QStringLiteral(SERVICE_FLOW_PROBE), {QStringLiteral("connect")}, 120000).output;
        QVERIFY2(connected.contains("through-service yes\n") && connected.contains("state connected\n"), connected.right(1500).constData());
        const QJsonArray status = answer(user, {QStringLiteral("status")});
        QCOMPARE(status.at(0).toString(), QStringLiteral("connected"));
        const qint64 pid = status.at(3).toInteger();
        QVERIFY2(connected.contains("pid " + QByteArray::number(pid) + "\n"), connected.constData());
        QCOMPARE(statusField(pid, "Uid"), QByteArray::number(m_world->tunnelUser().uid));
        QCOMPARE(statusField(pid, "CapEff"), QByteArray("0000000000001000"));

        const QByteArray restored
            = m_world->runAs(user, QStringLiteral(SERVICE_FLOW_PROBE), {QStringLiteral("restore-disconnect")}, 120000).output;
        QVERIFY2(restored.contains("restored connected\n") && restored.contains("state disconnected\n"), restored.right(1500).constData());
        QCOMPARE(answer(user, {QStringLiteral("status")}).at(0).toString(), QStringLiteral("down"));
        QCOMPARE(tunnelProcesses(), QList<qint64>());
    }

    // A tunnel that ends on its own reaches the client that started it: the
    // service tells its owner, and the client shows disconnected.
    void clientSeesTheTunnelDrop()
    {
        QProcess client;
        m_world->startAs(client, m_world->allowedUser(), QStringLiteral(SERVICE_FLOW_PROBE), {QStringLiteral("connect-and-wait")});
        QByteArray said;
        QVERIFY(QTest::qWaitFor([&] {
            said += client.readAllStandardOutput();
            return said.contains("\npid ") && said.endsWith('\n');
        }, 120000));
        QVERIFY2(said.contains("state connected\n"), said.right(1500).constData());
        const qint64 pid = said.mid(said.indexOf("\npid ") + 5).split('\n').value(0).toLongLong();
        QCOMPARE(tunnelProcesses(), QList<qint64>{pid});
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        QVERIFY(ended(client, 120000));
        said += client.readAllStandardOutput();
        QVERIFY2(said.contains("dropped disconnected\n"), said.right(1500).constData());
    }

    // A user polkit refuses sees the client's "Permission Denied" bar, and
    // nothing starts.
    void refusedClientShowsPermissionDenied()
    {
        const QByteArray shown = m_world->runAs(m_world->otherUser(), QStringLiteral(SERVICE_FLOW_PROBE), {QStringLiteral("connect")}, 120000).output;
        QVERIFY2(shown.contains("through-service yes\n") && shown.contains("bar Permission Denied\n")
                     && shown.contains("state disconnected\n"),
                 shown.right(1500).constData());
        QCOMPARE(tunnelProcesses(), QList<qint64>());
    }

    void refusedStarts_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("program"); // how the test leaves the program
        QTest::addColumn<QByteArray>("error");
        const QString accepted = acceptedConfig();
        QTest::newRow("not JSON") << QStringLiteral("not json {") << QString() << QByteArray("InvalidInput");
        QTest::newRow("a JSON array") << QStringLiteral("[1]") << QString() << QByteArray("InvalidInput");
        QTest::newRow("a proxy for the whole network")
            << QString(accepted).replace(QStringLiteral("\"listen_port\":2080"),
                                         QStringLiteral("\"listen\":\"0.0.0.0\",\"listen_port\":2080"))
            << QString() << QByteArray("InvalidInput");
        QTest::newRow("the uplink as the tunnel's device")
            << QString(accepted).replace(QStringLiteral("\"tag\":\"tun-in\""),
                                         QStringLiteral("\"tag\":\"tun-in\",\"interface_name\":\"lo\""))
            << QString() << QByteArray("InvalidInput");
        QTest::newRow("program missing") << accepted << QStringLiteral("missing") << QByteArray("ProgramRefused");
        QTest::newRow("program writable by others") << accepted << QStringLiteral("world-writable") << QByteArray("ProgramRefused");
        QTest::newRow("program owned by a user") << accepted << QStringLiteral("user-owned") << QByteArray("ProgramRefused");
        QTest::newRow("folder owned by a user") << accepted << QStringLiteral("user-folder") << QByteArray("ProgramRefused");
    }

    // Each refusal is a clear error and nothing runs.
    void refusedStarts()
    {
        QFETCH(QString, config);
        QFETCH(QString, program);
        QFETCH(QByteArray, error);
        const User &user = m_world->allowedUser();
        if (program == QLatin1String("missing"))
            QVERIFY(QFile::remove(singbox()));
        else if (program == QLatin1String("world-writable"))
            QVERIFY(QFile::setPermissions(singbox(), QFile::permissions(singbox()) | QFile::WriteOther));
        else if (program == QLatin1String("user-owned"))
            QCOMPARE(::chown(singbox().toLocal8Bit().constData(), user.uid, user.gid), 0);
        else if (program == QLatin1String("user-folder"))
            QCOMPARE(::chown(programFolder().toLocal8Bit().constData(), user.uid, user.gid), 0);
        QVERIFY(config != acceptedConfig() || !program.isEmpty());
        const QByteArray answered = call(user, {QStringLiteral("start-singbox"), configFile(config)});
        QVERIFY2(answered.startsWith("error org.duvuzero.Tunnel1.Error." + error + ": "), answered.constData());
        QCOMPARE(tunnelProcesses(), QList<qint64>());
        QCOMPARE(answer(user, {QStringLiteral("status")}).at(0).toString(), QStringLiteral("down"));
    }

    // A second start while a tunnel runs is refused, the first runs on.
    void secondStartIsRefused()
    {
        const User &user = m_world->allowedUser();
        const QString config = configFile(acceptedConfig());
        QCOMPARE(call(user, {QStringLiteral("start-singbox"), config}), QByteArray("ok []"));
        QVERIFY(call(user, {QStringLiteral("start-singbox"), config}).startsWith("error org.duvuzero.Tunnel1.Error.Busy: "));
        QCOMPARE(tunnelProcesses().size(), 1);
        QCOMPARE(call(user, {QStringLiteral("stop")}), QByteArray("ok [true]"));
    }

    // A log output outside the tunnel's folder (here under /etc, where
    // only root may write) is refused before anything runs; the refusal
    // names the member, not the file.
    void logOutputOutsideTheFolderIsRefused()
    {
        const QString target = QStringLiteral("/etc/duvuzero-service-test-%1.log").arg(::getpid());
        QFile::remove(target);
        QString config = acceptedConfig();
        config.replace(QStringLiteral("\"log\":{"), QStringLiteral("\"log\":{\"output\":\"%1\",").arg(target));
        QVERIFY(config.contains(target));
        const User &user = m_world->allowedUser();
        const QByteArray answered = call(user, {QStringLiteral("start-singbox"), configFile(config)});
        QVERIFY2(answered.startsWith("error org.duvuzero.Tunnel1.Error.InvalidInput: the sing-box configuration's "
                                     "log.output is not a relative path inside the tunnel's folder"),
                 answered.constData());
        QVERIFY(!answered.contains("/etc"));
        QCOMPARE(tunnelProcesses(), QList<qint64>());
        QVERIFY(!QFile::exists(target));
    }

    // Members of unexpected kinds (an outbound's type that is a number)
    // end no service: it answers on, for the caller polkit refuses and the
    // one it allows.
    void oddMemberKindsDoNotEndTheService()
    {
        const QString odd = QStringLiteral(R"({"inbounds":[{"type":"tun"}],"outbounds":[{"type":7,)"
                                           R"("server":"198.51.100.1","server_port":443,"transport":{"type":[]}}]})");
        for (const User *user : {&m_world->otherUser(), &m_world->allowedUser()}) {
            call(*user, {QStringLiteral("start-singbox"), configFile(odd)});
            QCOMPARE(m_service->state(), QProcess::Running);
            QCOMPARE(answer(m_world->allowedUser(), {QStringLiteral("status")}).size(), 5);
        }
        call(m_world->allowedUser(), {QStringLiteral("stop")});
        QVERIFY(QTest::qWaitFor([&] { return tunnelProcesses().isEmpty(); }, 20000));
    }

    // A service whose bus has gone stops its tunnel and exits as failed.
    void busGoneEndsTheServiceAndItsTunnel()
    {
        QCOMPARE(call(m_world->allowedUser(), {QStringLiteral("start-singbox"), configFile(acceptedConfig())}), QByteArray("ok []"));
        QCOMPARE(tunnelProcesses().size(), 1);
        QVERIFY(m_world->busDaemonPid() > 0);
        QCOMPARE(::kill(static_cast<pid_t>(m_world->busDaemonPid()), SIGKILL), 0);
        QVERIFY(ended(*m_service, 20000));
        QCOMPARE(m_service->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_service->exitCode(), 2);
        QVERIFY(QTest::qWaitFor([&] { return tunnelProcesses().isEmpty(); }, 20000));
    }

    // A reading may rest on polkit's recent yes, but not once polkit says
    // its rules changed: a caller refused since is refused at once.
    void polkitChangeIsHonouredAtOnce()
    {
        QProcess reader;
        m_world->startAs(reader, m_world->allowedUser(), QStringLiteral(TUNNEL_CALL_EXECUTABLE), {QStringLiteral("status-per-line")});
        QVERIFY(reader.waitForStarted(10000));
        const auto nextAnswer = [&] {
            reader.write("\n");
            return QTest::qWaitFor([&] { return reader.canReadLine(); }, 20000) ? reader.readLine().trimmed() : QByteArray();
        };
        QVERIFY(nextAnswer().startsWith("ok "));

        QDBusConnection bus = QDBusConnection::connectToBus(m_world->busAddress(), QStringLiteral("polkit-watch"));
        QSignalSpy changed(this, SIGNAL(polkitChanged()));
        QVERIFY(bus.connect(QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                            QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("Changed"), this,
                            SIGNAL(polkitChanged())));
        const QString denial = QStringLiteral("/etc/polkit-1/rules.d/00-duvuzero-test-deny-%1.rules").arg(::getpid());
        QFile rule(denial);
        QVERIFY(rule.open(QIODevice::WriteOnly));
        rule.write(QStringLiteral("polkit.addRule(function(action, subject) {\n"
                                  "  if (action.id == \"org.duvuzero.tunnel.control\" && subject.user == \"%1\")\n"
                                  "    return polkit.Result.NO;\n});\n")
                       .arg(m_world->allowedUser().name)
                       .toUtf8());
        rule.close();
        const bool polkitSaidSo = QTest::qWaitFor([&] { return !changed.isEmpty(); }, 20000);
        const QByteArray answered = polkitSaidSo ? nextAnswer() : QByteArray();
        QFile::remove(denial);
        QDBusConnection::disconnectFromBus(QStringLiteral("polkit-watch"));
        reader.closeWriteChannel();
        QVERIFY(ended(reader, 20000));
        QVERIFY2(polkitSaidSo, "polkit did not announce the new rule");
        QVERIFY2(answered.startsWith("error org.duvuzero.Tunnel1.Error.PermissionDenied: "), answered.constData());
    }

    // Without polkit there is no answer, and no answer is a refusal.
    void polkitGoneRefuses()
    {
        m_world->stopPolkit();
        const QByteArray answered = call(m_world->allowedUser(), {QStringLiteral("start-singbox"), configFile(acceptedConfig())});
        QVERIFY2(answered.startsWith("error org.duvuzero.Tunnel1.Error.PermissionDenied: "), answered.constData());
        QCOMPARE(tunnelProcesses(), QList<qint64>());
        QVERIFY(m_world->startPolkit());
    }

    // A service killed mid-tunnel takes its tunnel program with it, and a
    // new one stops whatever the tunnel user still runs.
    void killedServiceLeavesNoTunnel()
    {
        const User &user = m_world->allowedUser();
        QCOMPARE(call(user, {QStringLiteral("start-singbox"), configFile(acceptedConfig())}), QByteArray("ok []"));
        QCOMPARE(tunnelProcesses().size(), 1);
        killService();
        QVERIFY(QTest::qWaitFor([&] { return tunnelProcesses().isEmpty(); }, 20000));

        // A program of the tunnel user that outlived its service somehow.
        QProcess leftover;
        m_world->startAs(leftover, m_world->tunnelUser(), QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
        QVERIFY(leftover.waitForStarted(10000));
        QVERIFY(startService());
        QVERIFY(ended(leftover, 20000));
        QCOMPARE(tunnelProcesses(), QList<qint64>());
        QCOMPARE(answer(user, {QStringLiteral("status")}).at(0).toString(), QStringLiteral("down"));
    }
};

QTEST_GUILESS_MAIN(TestTunnelService)
#include "test_tunnel_service.moc"
