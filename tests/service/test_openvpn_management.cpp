// openvpn's management socket from the service's side (root), against the
// tunnel user, who owns the folder the socket lies in and may put anything
// at its name: a socket another program serves, or a link to a root-only
// socket elsewhere swapped in between the service's look at the name and
// its connect. The service sends nothing to a peer that is not openvpn (its
// user and process, as the kernel tells), tries again only after waits that
// double (on the manual clock), and gives up after five; openvpn's own
// socket (tests/fixtures/fake-openvpn) is still taken.
#include "core/manual_clock.h"
#include "service/openvpn_management.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace duvuzero;

// Named apart: the test runner may compile this file with others in one unit.
namespace managementtest {

namespace {

// A listening socket that counts the connections made to it and keeps
// every byte it receives. Plain non-blocking descriptors: what it tells is
// exact at once, without the event loop (a connect to a unix socket is in
// the listener's queue when connect() returns).
class RecordingServer {
public:
    RecordingServer() = default;
    RecordingServer(const RecordingServer &) = delete;
    RecordingServer &operator=(const RecordingServer &) = delete;
    ~RecordingServer()
    {
        for (const Connection &connection : m_connections)
            ::close(connection.fd);
        if (m_listener >= 0) {
            ::close(m_listener);
            ::unlink(QFile::encodeName(m_path).constData());
        }
    }

    bool listen(const QString &path)
    {
        m_path = path;
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address = addressOf(path);
        return m_listener >= 0 && ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_listener, 64) == 0;
    }

    int connections()
    {
        for (int fd; (fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
            m_connections.append({fd, false});
        return static_cast<int>(m_connections.size());
    }

    // Reads what each connection holds; true when the other side has closed every one.
    bool allClosed()
    {
        connections();
        bool closed = true;
        for (Connection &connection : m_connections) {
            char buffer[4096];
            ssize_t got;
            while ((got = ::recv(connection.fd, buffer, sizeof buffer, 0)) > 0)
                m_received.append(buffer, got);
            connection.ended = connection.ended || got == 0;
            closed = closed && connection.ended;
        }
        return closed;
    }

    QByteArray received() const { return m_received; }

    static sockaddr_un addressOf(const QString &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::copy_n(name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path - 1), address.sun_path);
        return address;
    }

private:
    struct Connection {
        int fd;
        bool ended;
    };
    QString m_path;
    int m_listener = -1;
    QList<Connection> m_connections;
    QByteArray m_received;
};

// A socket file nobody listens on: a connect to it is refused.
bool makeDeadSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = RecordingServer::addressOf(path);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// A process of the test's user that is not the one that listens.
struct OtherProcess {
    QProcess process;
    OtherProcess()
    {
        process.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        process.waitForStarted(10000);
    }
    ~OtherProcess()
    {
        process.kill();
        process.waitForFinished(10000);
    }
};

} // namespace

class TestOpenvpnManagement : public QObject {
    Q_OBJECT

private slots:
    void impostorInItsPlace_data()
    {
        QTest::addColumn<bool>("sameUser");
        QTest::newRow("another process of the tunnel user") << true;
        QTest::newRow("openvpn's process, another user") << false;
    }

    // A socket in its place that passes the look at the name (a socket of
    // the folder's owner) but is served by another than openvpn: each
    // connection is left before anything is sent; the next comes only once
    // the wait (1, 2, 4, 8 s) is over, also when the folder changes
    // meanwhile; after five, none.
    void impostorInItsPlace()
    {
        QFETCH(bool, sameUser);
        ManualClock clock;
        ScopedClock scoped(clock);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("management.sock"));
        RecordingServer impostor;
        QVERIFY(impostor.listen(path));
        OtherProcess other;
        QVERIFY(other.process.state() == QProcess::Running);
        // The test's own process listens; openvpn is taken to be another.
        const OpenVpnManagement::Peer openvpn = sameUser
            ? OpenVpnManagement::Peer{::getuid(), other.process.processId()}
            : OpenVpnManagement::Peer{::getuid() + 4242, QCoreApplication::applicationPid()};
        OpenVpnManagement management(path, QStringLiteral("user"), QStringLiteral("secret"));
        QSignalSpy gaveUp(&management, &OpenVpnManagement::gaveUp);

        management.tryConnect(openvpn);
        QCOMPARE(impostor.connections(), 1);
        for (int tries = 1; tries < OpenVpnManagement::maxImpostors; ++tries) {
            const Millis wait = OpenVpnManagement::firstRetryDelay * (1 << (tries - 1));
            // The folder changes, the output grows: the service looks again, and waits.
            management.tryConnect(openvpn);
            clock.advance(wait - Millis(1));
            management.tryConnect(openvpn);
            QCOMPARE(impostor.connections(), tries);
            clock.advance(Millis(1));
            QCOMPARE(impostor.connections(), tries + 1);
            QCOMPARE(gaveUp.size(), tries + 1 == OpenVpnManagement::maxImpostors ? 1 : 0);
        }
        management.tryConnect(openvpn);
        clock.advance(Millis(3600 * 1000));
        management.tryConnect(openvpn);
        QCOMPARE(impostor.connections(), OpenVpnManagement::maxImpostors);
        QVERIFY(QTest::qWaitFor([&] { return impostor.allClosed(); }, 10000));
        QCOMPARE(impostor.received(), QByteArray());
        QVERIFY(!management.isConnected());
    }

    // The attack as it was made: the tunnel user swaps, again and again, a
    // socket of its own at the socket's name with a link to a root-only
    // socket elsewhere (rename exchange, one step each). Whenever the
    // link comes between the look and the connect, root reaches the other
    // socket: it sends nothing there, and reaches it five times at most.
    void linkSwappedInAfterTheLook()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("root-only")));
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("root-only")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        RecordingServer rootOnly;
        QVERIFY(rootOnly.listen(dir.filePath(QStringLiteral("root-only/control.sock"))));
        const QString path = dir.filePath(QStringLiteral("management.sock"));
        const QString swapped = dir.filePath(QStringLiteral("swapped"));
        QVERIFY(makeDeadSocket(path));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("root-only/control.sock")), swapped));

        std::atomic<bool> stop = false;
        std::thread swapper([&] {
            const QByteArray from = QFile::encodeName(path);
            const QByteArray to = QFile::encodeName(swapped);
            while (!stop)
                ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE);
        });
        OpenVpnManagement management(path, QStringLiteral("user"), QStringLiteral("secret"));
        QSignalSpy gaveUp(&management, &OpenVpnManagement::gaveUp);
        OtherProcess openvpnProcess;
        const OpenVpnManagement::Peer openvpn{::getuid() + 4242, openvpnProcess.process.processId()};
        // Tries as the folder keeps changing; every wait is let pass.
        const bool ended = QTest::qWaitFor(
            [&] {
                for (int look = 0; look < 100 && gaveUp.isEmpty(); ++look) {
                    management.tryConnect(openvpn);
                    clock.advance(OpenVpnManagement::firstRetryDelay * 8);
                }
                return !gaveUp.isEmpty();
            },
            120000);
        stop = true;
        swapper.join();
        rootOnly.allClosed();
        QVERIFY2(ended,
                 qPrintable(QStringLiteral("reached %1 times, was sent \"%2\"")
                                .arg(rootOnly.connections())
                                .arg(QString::fromUtf8(rootOnly.received()))));
        QCOMPARE(rootOnly.connections(), OpenVpnManagement::maxImpostors);
        QVERIFY(QTest::qWaitFor([&] { return rootOnly.allClosed(); }, 10000));
        QCOMPARE(rootOnly.received(), QByteArray());
    }

    // After a peer that was not openvpn, openvpn's own socket in its place
    // is taken once the wait is over, and hears the state commands.
    void openvpnItselfIsTakenAfterTheWait()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("management.sock"));
        const QString commands = dir.filePath(QStringLiteral("commands"));
        OpenVpnManagement management(path, QString(), QString());
        {
            RecordingServer impostor;
            QVERIFY(impostor.listen(path));
            management.tryConnect({::getuid() + 4242, QCoreApplication::applicationPid()});
            QCOMPARE(impostor.connections(), 1);
        }
        QProcess openvpnProcess;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("FAKE_OPENVPN_DIR"), dir.path());
        openvpnProcess.setProcessEnvironment(environment);
        const QString profile = dir.filePath(QStringLiteral("profile.ovpn"));
        QFile profileFile(profile);
        QVERIFY(profileFile.open(QIODevice::WriteOnly) && profileFile.write("client\n") > 0);
        profileFile.close();
        openvpnProcess.start(QStringLiteral(FAKE_OPENVPN_PATH),
                             {QStringLiteral("--config"), profile, QStringLiteral("--management"), path,
                              QStringLiteral("unix"), QStringLiteral("--management-hold"),
                              QStringLiteral("--management-query-passwords")});
        QVERIFY(openvpnProcess.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(path); }, 10000));
        const OpenVpnManagement::Peer openvpn{::getuid(), openvpnProcess.processId()};
        management.tryConnect(openvpn);
        QVERIFY(!management.isConnected());
        clock.advance(OpenVpnManagement::firstRetryDelay);
        QVERIFY(QTest::qWaitFor([&] { return management.isConnected(); }, 10000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                QFile file(commands);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("state on\n");
            },
            10000));
        openvpnProcess.terminate();
        QVERIFY(openvpnProcess.waitForFinished(10000));
    }
};

} // namespace managementtest

QTEST_GUILESS_MAIN(managementtest::TestOpenvpnManagement)
#include "test_openvpn_management.moc"
