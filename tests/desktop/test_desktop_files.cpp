// The files of the desktop shell: the autostart entry of "Launch at login",
// the private runtime folder, and the control socket in it: a leftover socket
// is replaced, requests are checked, and a connection that sends no whole
// request is closed after its time (on the virtual clock).
#include "control/control_client.h"
#include "control/runtime_folder.h"
#include "core/manual_clock.h"
#include "desktop/control_server.h"
#include "desktop/launch_at_login.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace duvuzero;
using namespace std::chrono_literals;

namespace {

// Answers status with a fixed state; remembers what it was asked.
class RecordingHandler : public ControlHandler {
public:
    QCoro::Task<Json> handle(ControlRequest request) override
    {
        asked.append(commandName(request.command));
        Json reply = okReply();
        reply["state"] = "connected";
        co_return reply;
    }
    QStringList asked;
};

// A socket file as a client that died leaves it: bound, never removed.
bool leaveStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && QFile::exists(path);
}

// callControl blocks: it runs beside the event loop that the server needs.
ControlCallResult callWhileServing(const QString &path, const ControlRequest &request)
{
    auto call = std::async(std::launch::async, [&] { return callControl(path, request, ControlCallTimes{2000, 20000}); });
    const bool done = QTest::qWaitFor([&] { return call.wait_for(0s) == std::future_status::ready; }, 30000);
    if (!done)
        qWarning("the control call did not end");
    return call.get();
}

// Reads what the server sends until it closes the connection.
QByteArray readToEnd(QLocalSocket &socket)
{
    QByteArray received;
    const bool closed = QTest::qWaitFor([&] {
        received += socket.readAll();
        return socket.state() == QLocalSocket::UnconnectedState;
    }, 30000);
    received += socket.readAll();
    return closed ? received : QByteArray("<still open>");
}

// A control server listening in a folder of its own, and one connection to it.
struct ServedConnection {
    QTemporaryDir base;
    RecordingHandler handler;
    ControlServer server{handler};
    QLocalSocket socket;

    [[nodiscard]] bool open()
    {
        if (!server.listen(base.filePath("control")))
            return false;
        socket.connectToServer(base.filePath("control"));
        return socket.waitForConnected(10000);
    }
};

mode_t modeOf(const QString &path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

class TestDesktopFiles : public QObject {
    Q_OBJECT

private slots:
    void launchAtLoginWritesAndRemovesTheEntry()
    {
        QTemporaryDir home;
        LaunchAtLogin launch(home.filePath("config/autostart"));
        QSignalSpy changes(&launch, &LaunchAtLogin::changed);
        QVERIFY(!launch.enabled());
        QCOMPARE(launch.entryPath(), home.filePath("config/autostart/org.duvuzero.DuvuzERO.desktop"));

        launch.toggle();
        QVERIFY(launch.enabled());
        QFile entry(launch.entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = entry.readAll().split('\n');
        QCOMPARE(lines.first(), QByteArray("[Desktop Entry]"));
        QVERIFY(lines.contains("Type=Application"));
        QVERIFY(lines.contains("Exec=duvuzero --hidden"));
        QVERIFY(lines.contains("Name=DuvuzERO"));

        launch.toggle();
        QVERIFY(!launch.enabled());
        QVERIFY(!QFile::exists(launch.entryPath()));
        QCOMPARE(changes.count(), 2);
    }

    void launchAtLoginStaysOffWhenItCannotWrite()
    {
        QTemporaryDir home;
        // A file where the autostart folder should be: not even root can write into it.
        QFile blocker(home.filePath("autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LaunchAtLogin launch(home.filePath("autostart"));
        QVERIFY(!launch.setEnabled(true));
        QVERIFY(!launch.enabled());
    }

    void defaultAutostartFolderFollowsXdgConfigHome()
    {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.filePath("cfg").toUtf8());
        const QString folder = LaunchAtLogin::defaultFolder();
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(folder, home.filePath("cfg/autostart"));
    }

    void runtimeFolderIsPrivate()
    {
        QTemporaryDir base;
        // Made missing, 0700.
        const std::optional<QString> made = privateRuntimeFolder(base.filePath("run/duvuzero"), ::getuid());
        QVERIFY(made);
        QCOMPARE(*made, base.filePath("run/duvuzero"));
        QCOMPARE(modeOf(*made), mode_t(0700));
        // Ours but opened up: closed again.
        QVERIFY(::chmod(QFile::encodeName(*made).constData(), 0777) == 0);
        QVERIFY(privateRuntimeFolder(base.filePath("run/duvuzero"), ::getuid()));
        QCOMPARE(modeOf(*made), mode_t(0700));
        // Another user's folder is refused and left as it is.
        QString why;
        QVERIFY(!privateRuntimeFolder(base.filePath("run/duvuzero"), ::getuid() + 1, &why));
        QVERIFY2(why.contains("another user"), qPrintable(why));
        // A link in its place is refused, wherever it points.
        QVERIFY(QDir().mkpath(base.filePath("elsewhere")));
        QVERIFY(QDir().mkpath(base.filePath("linked")));
        QVERIFY(QFile::link(base.filePath("elsewhere"), base.filePath("linked/duvuzero")));
        QVERIFY(!privateRuntimeFolder(base.filePath("linked/duvuzero"), ::getuid(), &why));
        QVERIFY2(why.contains("not a folder"), qPrintable(why));
    }

    void leftoverSocketIsReplaced()
    {
        QTemporaryDir base;
        const QString path = base.filePath("control");
        QVERIFY(leaveStaleSocket(path));
        // Nobody answers on the leftover.
        ControlRequest status;
        QCOMPARE(callControl(path, status, ControlCallTimes{0, 100}).end, ControlCallEnd::noClient);

        RecordingHandler handler;
        ControlServer server(handler);
        QVERIFY(server.listen(path));
        QCOMPARE(modeOf(path) & 077, mode_t(0));
        const ControlCallResult result = callWhileServing(path, status);
        QCOMPARE(int(result.end), int(ControlCallEnd::answered));
        QCOMPARE(result.reply.value("state", std::string()), std::string("connected"));
        QCOMPARE(handler.asked, QStringList{"status"});
    }

    void somethingElseAtTheSocketPathIsLeftAlone()
    {
        QTemporaryDir base;
        const QString path = base.filePath("control");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
        file.close();
        RecordingHandler handler;
        ControlServer server(handler);
        QVERIFY(!server.listen(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
    }

    void badRequestsAreRefusedAndClosed_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("unknown command") << QByteArray("{\"command\":\"format-disk\"}\n")
                                         << QByteArray("{\"ok\":false,\"error\":\"unknown command\"}\n");
        QTest::newRow("line without end") << QByteArray(controlLimits::maxLineBytes + 10, 'x')
                                          << QByteArray("{\"ok\":false,\"error\":\"request too long\"}\n");
        // One request per connection: what follows the first line is not read.
        QTest::newRow("second request ignored")
            << QByteArray("{\"command\":\"status\"}\n{\"command\":\"connect\"}\n")
            << QByteArray("{\"ok\":true,\"state\":\"connected\"}\n");
    }

    void badRequestsAreRefusedAndClosed()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, answer);
        ServedConnection served;
        QVERIFY(served.open());
        served.socket.write(sent);
        QCOMPARE(readToEnd(served.socket), answer);
        QVERIFY(!served.handler.asked.contains("connect"));
    }

    void unfinishedRequestTimesOut()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        ServedConnection served;
        QVERIFY(served.open());
        QLocalSocket &socket = served.socket;
        socket.write("{\"command\":");
        QVERIFY(socket.waitForBytesWritten(10000));
        // Accepted and read by the server, then nothing more comes.
        QVERIFY(QTest::qWaitFor([&] { return served.server.findChildren<QLocalSocket *>().size() == 1; }, 10000));
        clock.advance(ControlServer::requestTimeLimit - 1ms);
        QCoreApplication::processEvents();
        QCOMPARE(socket.state(), QLocalSocket::ConnectedState);
        clock.advance(1ms);
        QCOMPARE(readToEnd(socket), QByteArray("{\"ok\":false,\"error\":\"request not finished in time\"}\n"));
        QVERIFY(served.handler.asked.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDesktopFiles)
#include "test_desktop_files.moc"
