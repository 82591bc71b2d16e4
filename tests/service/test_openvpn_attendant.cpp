// openvpn as the tunnel service runs it, short of the tunnel user and the
// bus: the launch made of a caller's profile and credentials (what is
// refused, and the command line openvpn gets), and the service's attendant
// beside a running openvpn, here the stand-in tests/fixtures/fake-openvpn
// that speaks the management interface: the hold released, the password
// handed over from memory, "connected" only once the hook's DNS is in the
// resolver file, and the file put back however openvpn ends.
#include "core/manual_clock.h"
#include "service/openvpn_launch.h"
#include "service/openvpn_tunnel.h"
#include "service/resolv_conf_file.h"
#include "service/tunnel_program.h"
#include "dns_files.h"
#include "fake_resolved.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

const QString profileAskingCredentials = QStringLiteral("client\ndev tun\nremote 192.0.2.1 1194\nauth-user-pass\n");
const QString profileOfCertificate = QStringLiteral("client\ndev tun\nremote 192.0.2.1 1194\n");
const QString tunnelPassword = QStringLiteral("s3cret \"pass\\word");
// How the password reaches openvpn, quoted for its interface.
const QByteArray tunnelPasswordAnswer = "password \"Auth\" \"s3cret \\\"pass\\\\word\"";
const QByteArray lanResolvConf = "nameserver 192.168.1.1\n";
const QString installedHook = QStringLiteral("/usr/libexec/duvuzero/duvuzero-dns-hook");

// fake-openvpn run as the service runs openvpn, with its attendant.
struct AttendedOpenvpn {
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("tunnel"));
    QString fakeDir = dir.filePath(QStringLiteral("fake"));
    QString resolvConf = dir.filePath(QStringLiteral("resolv.conf"));
    TunnelProgram program;
    OpenVpnTunnel *attendant = nullptr;
    QList<bool> connectedChanges;
    // The user the service takes openvpn to run as: the test's own.
    uint tunnelUid = ::getuid();
    // The resolver file as it was when the tunnel was reported up.
    QByteArray resolvConfWhenUp;

    // False when the launch is refused or the stand-in does not start.
    // Without `bus` no resolved answers: the resolver file is managed.
    bool start(const QString &profile, const QString &username, std::optional<QDBusConnection> bus = {})
    {
        QDir().mkpath(folder);
        QDir().mkpath(fakeDir);
        if (!writeFile(resolvConf, lanResolvConf))
            return false;
        const OpenVpnLaunch launch = planOpenVpn(profile, username, tunnelPassword, installedHook);
        if (!launch.invalid.isEmpty() || !writeFile(folder + QStringLiteral("/profile.ovpn"), launch.checkedProfile))
            return false;
        ProgramLaunch run{QStringLiteral(FAKE_OPENVPN_PATH), launch.arguments, {}, folder, {}, {}};
        run.environment.insert(QStringLiteral("FAKE_OPENVPN_DIR"), fakeDir);
        const TunnelDns::Setup dns{bus.value_or(QDBusConnection::connectToBus(
                                       QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus"))),
                                   resolvConf, ResolvConfFile::keptPathIn(dir.path()),
                                   folder + QStringLiteral("/dns.json"), QStringLiteral("lo")};
        attendant = new OpenVpnTunnel(OpenVpnTunnel::Setup{folder, launch.username, launch.password, dns});
        attendant->attach(&program, tunnelUid);
        QObject::connect(attendant, &OpenVpnTunnel::connectedChanged, attendant, [this](bool connected) {
            connectedChanges << connected;
            resolvConfWhenUp = contentOf(resolvConf);
        });
        QString error;
        return program.start(run, &error);
    }

    // The hook's record, written as the hook writes it.
    [[nodiscard]] bool reportDns(const QByteArray &record) const
    {
        return writeRecord(folder + QStringLiteral("/dns.json"), record);
    }

    QList<QByteArray> commands() const { return contentOf(fakeDir + QStringLiteral("/commands")).split('\n'); }

    QStringList output() const
    {
        qint64 last = 0;
        return program.linesAfter(0, &last);
    }

    // openvpn asks for `kind` of credentials (fake-openvpn's "ask" file).
    bool ask(const QByteArray &kind) const
    {
        const QString ask = fakeDir + QStringLiteral("/ask");
        return writeFile(ask + QStringLiteral(".new"), kind + '\n')
            && QFile::rename(ask + QStringLiteral(".new"), ask);
    }
};

const QByteArray attendantUpRecord
    = R"({"event":"up","device":"lo","dns":["10.8.0.1"],"domains":["corp.example"],"search_domains":[]})";

} // namespace

class TestOpenvpnAttendant : public QObject {
    Q_OBJECT

private slots:
    void refusedLaunches_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("refusal");
        // The value never appears: it may be anything the profile's author chose.
        QTest::addColumn<QString>("notShown");
        QTest::newRow("a script of the profile's own")
            << profileOfCertificate + QStringLiteral("up /tmp/evil.sh\n") << QString() << QString()
            << QStringLiteral("The profile holds a directive that is not allowed: up") << QStringLiteral("/tmp/evil.sh");
        QTest::newRow("its own DNS hook through a plugin")
            << profileOfCertificate + QStringLiteral("plugin /tmp/evil.so\n") << QString() << QString()
            << QStringLiteral("The profile holds a directive that is not allowed: plugin") << QStringLiteral("/tmp/evil.so");
        QTest::newRow("a working folder elsewhere")
            << profileOfCertificate + QStringLiteral("cd /etc\n") << QString() << QString()
            << QStringLiteral("The profile holds a directive that is not allowed: cd") << QStringLiteral("/etc");
        QTest::newRow("credentials read from a file")
            << profileOfCertificate + QStringLiteral("auth-user-pass /root/secret\n") << QStringLiteral("u")
            << QStringLiteral("p") << QStringLiteral("The profile names a file for auth-user-pass")
            << QStringLiteral("/root/secret");
        QTest::newRow("not a client profile") << QStringLiteral("dev tun\n") << QString() << QString()
                                              << QStringLiteral("it names no remote") << QString();
        QTest::newRow("credentials asked, no user name") << profileAskingCredentials << QString() << tunnelPassword
                                                         << QStringLiteral("no user name was given") << QString();
        QTest::newRow("a password that would end the management command")
            << profileAskingCredentials << QStringLiteral("user") << QStringLiteral("pass\nsignal SIGTERM")
            << QStringLiteral("The password holds a control character") << QStringLiteral("SIGTERM");
        QTest::newRow("a user name with a control character")
            << profileAskingCredentials << QStringLiteral("us\x01er") << tunnelPassword
            << QStringLiteral("The user name holds a control character") << QStringLiteral("us\x01er");
        QTest::newRow("a password longer than openvpn takes")
            << profileAskingCredentials << QStringLiteral("user") << QString(4097, QLatin1Char('x'))
            << QStringLiteral("The password is longer than openvpn takes") << QString(4097, QLatin1Char('x'));
    }

    void refusedLaunches()
    {
        QFETCH(QString, profile);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, refusal);
        QFETCH(QString, notShown);
        const OpenVpnLaunch launch
            = planOpenVpn(profile, username, password, installedHook);
        QVERIFY2(launch.invalid.contains(refusal), qPrintable(launch.invalid));
        if (!notShown.isEmpty())
            QVERIFY(!launch.invalid.contains(notShown));
        QVERIFY(launch.arguments.isEmpty());
        QVERIFY(launch.checkedProfile.isEmpty());
        QVERIFY(launch.password.isEmpty());
    }

    // The command line: the checked copy, the service's device, its hook as
    // the only script, the management socket and no password anywhere; the
    // credentials kept only when the profile asks for them. Its files are
    // named relative to openvpn's working folder, the tunnel's.
    void acceptedLaunch()
    {
        const QString script = installedHook + QStringLiteral(" dns.json");
        const QStringList expected{
            "--config", "profile.ovpn", "--dev-type", "tun", "--dev", "duvuzero-ovpn", "--disable-dco",
            "--auth-retry", "none", "--script-security", "2", "--up", script, "--down", script, "--up-restart",
            "--management", "management.sock", "unix", "--management-hold", "--management-query-passwords"};
        const OpenVpnLaunch asking
            = planOpenVpn(profileAskingCredentials, QStringLiteral("user"), tunnelPassword, installedHook);
        QVERIFY2(asking.invalid.isEmpty(), qPrintable(asking.invalid));
        QCOMPARE(asking.arguments, expected);
        QVERIFY(!asking.arguments.join(' ').contains(tunnelPassword));
        QCOMPARE(asking.username, QStringLiteral("user"));
        QCOMPARE(asking.password, tunnelPassword);
        // The copy pins the server's certificate when the profile does not.
        QVERIFY(asking.checkedProfile.startsWith("remote-cert-tls server\n"));
        QVERIFY(asking.checkedProfile.contains("auth-user-pass\n"));

        const OpenVpnLaunch notAsking
            = planOpenVpn(profileOfCertificate, QStringLiteral("user"), tunnelPassword, installedHook);
        QVERIFY(notAsking.invalid.isEmpty());
        QCOMPARE(notAsking.arguments, expected);
        QVERIFY(notAsking.username.isEmpty());
        QVERIFY(notAsking.password.isEmpty());
    }

    // The hook runs as openvpn's script with the tunnel's capability: only
    // a program root alone can change, on a path openvpn takes whole.
    void dnsHookIsChecked()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to own a program as root and as another user");
        QCOMPARE(dnsHookRefusal(QStringLiteral("/bin/true")), QString());
        QVERIFY(dnsHookRefusal(QStringLiteral("relative/hook")).contains(QStringLiteral("no absolute program path")));
        QVERIFY(dnsHookRefusal(QStringLiteral("/usr/bin/no such hook")).contains(QStringLiteral("script line would split")));
        QVERIFY(dnsHookRefusal(QStringLiteral("/usr/bin/\"hook")).contains(QStringLiteral("script line would split")));
        QTemporaryDir dir;
        const QString foreign = dir.filePath(QStringLiteral("hook"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/true"), foreign));
        QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        QVERIFY(dnsHookRefusal(foreign).contains(QStringLiteral("not root")));
    }

    // The hold is released, the password goes over the interface, the
    // hook's DNS is in the file before the tunnel counts as connected, and
    // a kill of openvpn puts the file back.
    void passwordTunnelComesUpAndCleansUp()
    {
        AttendedOpenvpn openvpn;
        // The hook's record is there before openvpn is up, as the --up
        // script runs before openvpn reports CONNECTED.
        QDir().mkpath(openvpn.folder);
        QVERIFY(openvpn.reportDns(attendantUpRecord));
        QVERIFY(openvpn.start(profileAskingCredentials, QStringLiteral("user")));
        QVERIFY(QTest::qWaitFor([&] { return !openvpn.connectedChanges.isEmpty(); }, 20000));
        QCOMPARE(openvpn.connectedChanges, QList<bool>{true});
        QVERIFY2(openvpn.resolvConfWhenUp.contains("nameserver 10.8.0.1\nsearch corp.example\n"),
                 openvpn.resolvConfWhenUp.constData());
        const QList<QByteArray> commands = openvpn.commands();
        QVERIFY(commands.contains("hold release"));
        QVERIFY(commands.contains("username \"Auth\" \"user\""));
        QVERIFY(commands.contains(tunnelPasswordAnswer));
        QVERIFY(!openvpn.output().join('\n').contains(QStringLiteral("s3cret")));

        QCOMPARE(::kill(static_cast<pid_t>(openvpn.program.pid()), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([&] { return !openvpn.program.running(); }, 10000));
        QCOMPARE(contentOf(openvpn.resolvConf), lanResolvConf);
        QVERIFY(openvpn.output().contains(QStringLiteral("duvuzero-service: DNS put back in ") + openvpn.resolvConf));
    }

    // A record that comes while the tunnel is up is applied then, and a
    // profile without auth-user-pass never has a password to hand over.
    void certificateTunnelTakesLaterDns()
    {
        AttendedOpenvpn openvpn;
        QVERIFY(openvpn.start(profileOfCertificate, QStringLiteral("ignored")));
        QVERIFY(QTest::qWaitFor([&] { return !openvpn.connectedChanges.isEmpty(); }, 20000));
        QCOMPARE(contentOf(openvpn.resolvConf), lanResolvConf);
        QVERIFY(openvpn.reportDns(attendantUpRecord));
        QVERIFY(QTest::qWaitFor([&] { return contentOf(openvpn.resolvConf).contains("nameserver 10.8.0.1"); }, 10000));
        QVERIFY(!openvpn.commands().join('\n').contains("password"));

        // A stop (SIGTERM) puts the file back too.
        QCOMPARE(::kill(static_cast<pid_t>(openvpn.program.pid()), SIGTERM), 0);
        QVERIFY(QTest::qWaitFor([&] { return !openvpn.program.running(); }, 20000));
        QCOMPARE(contentOf(openvpn.resolvConf), lanResolvConf);
    }

    // openvpn reports the tunnel up while resolved has not yet taken its
    // DNS: the tunnel counts as connected only once it has.
    void connectedWaitsForItsDns()
    {
        if (const QString reason = PrivateBus::unavailableReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        PrivateBus bus;
        QVERIFY(bus.isValid());
        FakeResolved resolved;
        resolved.held = {QStringLiteral("SetLinkDNS")};
        QDBusConnection resolvedSide = bus.connect(QStringLiteral("resolved"));
        QVERIFY(resolved.serveOn(resolvedSide));
        AttendedOpenvpn openvpn;
        QDir().mkpath(openvpn.folder);
        QVERIFY(openvpn.reportDns(attendantUpRecord));
        QVERIFY(openvpn.start(profileOfCertificate, QString(), bus.connect(QStringLiteral("service"))));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return resolved.methods().contains(QStringLiteral("SetLinkDNS"))
                    && openvpn.output().contains(QStringLiteral("Initialization Sequence Completed"));
            },
            20000));
        QCOMPARE(openvpn.connectedChanges, QList<bool>());
        QVERIFY(resolved.release(resolvedSide));
        QVERIFY(QTest::qWaitFor([&] { return !openvpn.connectedChanges.isEmpty(); }, 20000));
        QCOMPARE(openvpn.connectedChanges, QList<bool>{true});
        QCOMPARE(resolved.methods(), (QStringList{"SetLinkDNS", "SetLinkDomains", "SetLinkDefaultRoute"}));
        // resolved, not the file, took it.
        QCOMPARE(contentOf(openvpn.resolvConf), lanResolvConf);
    }

    // What the tunnel user may put at the record's name while openvpn runs:
    // each is told once in the output and applied never, and the service's
    // own note about it does not make it read and tell again (which once
    // recursed until the stack overflowed).
    void unfitRecordIsToldOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to a record elsewhere") << QStringLiteral("link");
        QTest::newRow("a FIFO") << QStringLiteral("fifo");
        QTest::newRow("a file larger than a record") << QStringLiteral("large");
        QTest::newRow("a second name of a record elsewhere") << QStringLiteral("hard link");
    }

    void unfitRecordIsToldOnce()
    {
        QFETCH(QString, kind);
        AttendedOpenvpn openvpn;
        QVERIFY(openvpn.start(profileOfCertificate, QString()));
        QVERIFY(QTest::qWaitFor([&] { return !openvpn.connectedChanges.isEmpty(); }, 20000));
        const QString record = openvpn.folder + QStringLiteral("/dns.json");
        const QString elsewhere = openvpn.dir.filePath(QStringLiteral("elsewhere.json"));
        QVERIFY(writeFile(elsewhere, attendantUpRecord));
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(elsewhere, record));
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
        else if (kind == QLatin1String("large"))
            QVERIFY(openvpn.reportDns(attendantUpRecord + QByteArray(70 * 1024, ' ')));
        else
            QCOMPARE(::link(QFile::encodeName(elsewhere).constData(), QFile::encodeName(record).constData()), 0);
        const QString told = QStringLiteral(
            "duvuzero-service: the DNS hook's record is not a file that can be read; DNS is left as it is");
        QVERIFY2(QTest::qWaitFor([&] { return openvpn.output().contains(told); }, 10000),
                 qPrintable(openvpn.output().join(QLatin1Char('\n'))));
        QVERIFY(openvpn.program.running());
        QCOMPARE(contentOf(openvpn.resolvConf), lanResolvConf);
        // The hook's own record in its place is applied; the unfit one was
        // told once only.
        QVERIFY(openvpn.reportDns(attendantUpRecord));
        QVERIFY(QTest::qWaitFor([&] { return contentOf(openvpn.resolvConf).contains("nameserver 10.8.0.1"); }, 10000));
        QCOMPARE(openvpn.output().count(told), 1);
        QCOMPARE(::kill(static_cast<pid_t>(openvpn.program.pid()), SIGTERM), 0);
        QVERIFY(QTest::qWaitFor([&] { return !openvpn.program.running(); }, 20000));
    }

    // The tunnel user owns the folder: a link it puts at the socket's name
    // to another program's socket is not followed by the service (root).
    void managementConnectsOnlyToASocketInItsPlace()
    {
        QTemporaryDir dir;
        QLocalServer other;
        QVERIFY(other.listen(dir.filePath(QStringLiteral("other.sock"))));
        const QString socketPath = dir.filePath(QStringLiteral("management.sock"));
        QVERIFY(QFile::link(other.fullServerName(), socketPath));
        OpenVpnManagement linked(socketPath, QString(), QString());
        const OpenVpnManagement::Peer listener{::getuid(), QCoreApplication::applicationPid()};
        linked.tryConnect(listener);
        QVERIFY(!linked.isConnected());
        QVERIFY(!other.waitForNewConnection(0));

        // The same socket in its place is taken.
        OpenVpnManagement direct(other.fullServerName(), QString(), QString());
        direct.tryConnect(listener);
        QVERIFY(QTest::qWaitFor([&] { return direct.isConnected(); }, 10000));
    }

    // The management socket is served, as the kernel tells, by a program
    // of another user (here openvpn is taken to run as one it does not run
    // as): nothing is sent to it, the tries come after waits that double,
    // and after five openvpn, which holds without its interface, is stopped.
    void managementOfAnotherIsGivenUp()
    {
        ManualClock clock;
        ScopedClock scoped(clock);
        AttendedOpenvpn openvpn;
        openvpn.tunnelUid = ::getuid() + 4242;
        QVERIFY(openvpn.start(profileOfCertificate, QString()));
        const auto told = [&](const QString &text) { return openvpn.output().filter(text).size(); };
        for (const int waited : {1000, 2000, 4000, 8000}) {
            const QString again = QStringLiteral("the service tries again in %1 ms").arg(waited);
            QVERIFY2(QTest::qWaitFor([&] { return told(again) == 1; }, 20000),
                     qPrintable(openvpn.output().join(QLatin1Char('\n'))));
            clock.advance(Millis(waited));
        }
        QVERIFY(QTest::qWaitFor([&] { return !openvpn.program.running(); }, 20000));
        QCOMPARE(told(QStringLiteral("served by a program other than openvpn 5 times")), 1);
        QCOMPARE(told(QStringLiteral("duvuzero-service: openvpn's management interface cannot be reached; it is stopped")),
                 1);
        QCOMPARE(told(QStringLiteral("served by a program other than openvpn")), 5);
        QVERIFY(!QFile::exists(openvpn.fakeDir + QStringLiteral("/commands")));
        QCOMPARE(openvpn.connectedChanges, QList<bool>());
    }

    // openvpn asks for a password the service was not given (a key's):
    // it would wait for ever, so it is stopped, and the output says why.
    void unanswerablePromptStopsOpenvpn()
    {
        AttendedOpenvpn openvpn;
        QVERIFY(openvpn.start(profileAskingCredentials, QStringLiteral("user")));
        QVERIFY(QTest::qWaitFor([&] { return !openvpn.connectedChanges.isEmpty(); }, 20000));
        QVERIFY(openvpn.ask("Private Key"));
        QVERIFY(QTest::qWaitFor([&] { return !openvpn.program.running(); }, 20000));
        QVERIFY(openvpn.output().contains(QStringLiteral(
            "duvuzero-service: openvpn asks for a password the service was not given (Private Key); it is stopped")));
    }
};

QTEST_GUILESS_MAIN(TestOpenvpnAttendant)
#include "test_openvpn_attendant.moc"
