// The helper's tunnel against a stand-in openvpn (tests/fixtures/fake-openvpn)
// that speaks the management interface: password prompts answered for the
// tunnel's whole life, "status" while openvpn waits for credentials,
// profiles that ask for no credentials, and the command lines and values
// the helper refuses. A stand-in TUN device (/dev/null) lets it run
// anywhere; no tunnel comes up and no packet leaves.
#include "helper_runner.h"
#include "management.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

const QString profileWithCredentials = QStringLiteral("client\ndev tun\nremote 192.0.2.1 1194\nauth-user-pass\n"
                                                      "auth-nocache\n");
const QString certificateOnlyProfile = QStringLiteral("client\ndev tun\nremote 192.0.2.1 1194\n");
const QByteArray password = "s3cret \"pass\\word";
// How the password reaches openvpn, quoted for its interface.
const QByteArray passwordAnswer = "password \"Auth\" \"s3cret \\\"pass\\\\word\"";

struct FakeTunnel {
    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    FakeTunnel()
    {
        QDir().mkpath(fakeDir());
        environment.insert(QStringLiteral("QIMOVPN_RUNTIME_DIR"), runtimeDir());
        environment.insert(QStringLiteral("QIMOVPN_OPENVPN"), QStringLiteral(FAKE_OPENVPN_PATH));
        environment.insert(QStringLiteral("QIMOVPN_TUN_DEVICE"), QStringLiteral("/dev/null"));
        environment.insert(QStringLiteral("FAKE_OPENVPN_DIR"), fakeDir());
    }
    ~FakeTunnel() { runQimOvpn({"disconnect", "--json"}, environment); }

    QString runtimeDir() const { return folder.filePath(QStringLiteral("run")); }
    QString fakeDir() const { return folder.filePath(QStringLiteral("fake")); }

    QString profile(const QString &content) const
    {
        QFile file(folder.filePath(QStringLiteral("p.ovpn")));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(content.toUtf8());
        return file.fileName();
    }

    HelperAnswer connect(const QString &content, const QStringList &options = {}, const QByteArray &input = {})
    {
        return runQimOvpn(QStringList{"connect", "--json", "-c", profile(content)} + options, environment, input);
    }

    Json status() { return runQimOvpn({"status", "--json"}, environment).json; }

    // Every line the stand-in received on its interface.
    QList<QByteArray> commands() const
    {
        QFile file(fakeDir() + QStringLiteral("/commands"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    }
    bool openvpnStarted() const { return QFile::exists(fakeDir() + QStringLiteral("/commands")); }
    int passwordsAnswered() const { return static_cast<int>(commands().count(passwordAnswer)); }

    // openvpn asks for `kind` again; true once it has taken the request.
    [[nodiscard]] bool askAgain(const QByteArray &kind) const
    {
        const QString ask = fakeDir() + QStringLiteral("/ask");
        QFile file(ask + QStringLiteral(".new"));
        if (!file.open(QIODevice::WriteOnly) || file.write(kind + '\n') < 0)
            return false;
        file.close();
        return QFile::rename(file.fileName(), ask) && QTest::qWaitFor([&] { return !QFile::exists(ask); }, 10000);
    }

    [[nodiscard]] bool statusShows(const char *member, const Json &value)
    {
        return QTest::qWaitFor([&] { return status().value(member, Json()) == value; }, 10000);
    }
};

// The parent of `pid` (the helper's supervisor of openvpn), or 0.
pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toInt() : 0;
}

// Whether a supervisor holds the runtime folder's lock.
bool supervisorHoldsTheLock(const QString &runtimeDir)
{
    const int fd = ::open(QFile::encodeName(runtimeDir + QStringLiteral("/supervisor.lock")).constData(),
                          O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

} // namespace

class TestOvpnHelperSession : public QObject {
    Q_OBJECT

private slots:
    // openvpn asks again for the user name and password (with auth-nocache,
    // at every renegotiation): the supervisor answers each time from memory,
    // also after its connection to the interface dropped, and the tunnel
    // stays connected.
    void credentialsAnsweredForTheTunnelsLife()
    {
        FakeTunnel t;
        const HelperAnswer answer = t.connect(profileWithCredentials, {"-u", "user_1"}, password + '\n');
        QVERIFY2(answer.exitCode == 0, answer.output.constData());
        QCOMPARE(t.passwordsAnswered(), 1);
        QVERIFY(t.statusShows("connected", true));

        const QList<QByteArray> asks{"Auth", "Auth", "drop\nAuth"};
        for (int round = 2; round <= 1 + asks.size(); ++round) {
            QVERIFY(t.askAgain(asks.at(round - 2)));
            QVERIFY2(QTest::qWaitFor([&] { return t.passwordsAnswered() == round; }, 10000),
                     t.commands().join('\n').constData());
            QCOMPARE(t.commands().count("username \"Auth\" \"user_1\""), round);
            const Json status = t.status();
            QVERIFY(status.value("connected", Json()) == Json(true));
            QVERIFY(status.value("waiting_for_credentials", Json()) == Json(false));
            QCOMPARE(text(status.value("ip_address", Json())), QStringLiteral("10.8.0.2"));
        }
        const HelperAnswer stopped = runQimOvpn({"disconnect", "--json"}, t.environment);
        QCOMPARE(text(stopped.json.value("message", Json())), QStringLiteral("Disconnected"));
        QVERIFY(!QFile::exists(t.runtimeDir() + QStringLiteral("/tunnel.state")));
    }

    // openvpn waits for credentials nobody gives: it carries no traffic, so
    // "status" says not connected, while the process runs.
    void waitingForCredentialsIsNotConnected_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<bool>("supervisorGone");

        QTest::newRow("the supervisor is gone") << QByteArray("Auth") << true;
        QTest::newRow("a password the client does not have") << QByteArray("Private Key") << false;
    }

    void waitingForCredentialsIsNotConnected()
    {
        QFETCH(QByteArray, kind);
        QFETCH(bool, supervisorGone);
        FakeTunnel t;
        const HelperAnswer answer = t.connect(profileWithCredentials, {"-u", "user_1"}, password + '\n');
        QVERIFY2(answer.exitCode == 0, answer.output.constData());
        QVERIFY(t.statusShows("connected", true));
        if (supervisorGone) {
            const pid_t openvpn = static_cast<pid_t>(answer.json.value("pid", 0));
            const pid_t supervisor = parentOf(openvpn);
            QVERIFY(supervisor > 1);
            QCOMPARE(::kill(supervisor, SIGKILL), 0);
            QVERIFY(QTest::qWaitFor([&] { return !supervisorHoldsTheLock(t.runtimeDir()); }, 10000));
        }

        QVERIFY(t.askAgain(kind));
        QVERIFY(t.statusShows("waiting_for_credentials", true));
        const Json status = t.status();
        QVERIFY(status.value("connected", Json()) == Json(false));
        QVERIFY(status.value("process_running", Json()) == Json(true));
        QCOMPARE(text(status.value("openvpn_state", Json())), QStringLiteral("CONNECTED"));
        QCOMPARE(t.passwordsAnswered(), 1);
    }

    // A profile without auth-user-pass never prompts: the helper connects at
    // once and hands over nothing, whether or not a user name came along.
    void profileWithoutCredentialsConnects_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("input");

        QTest::newRow("with a user name and password") << QStringList{"-u", "user_1"} << password + '\n';
        QTest::newRow("without") << QStringList() << QByteArray();
    }

    void profileWithoutCredentialsConnects()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, input);
        FakeTunnel t;
        const HelperAnswer answer = t.connect(certificateOnlyProfile, options, input);
        QVERIFY2(answer.exitCode == 0, answer.output.constData());
        QCOMPARE(text(answer.json.value("message", Json())), QStringLiteral("OpenVPN started"));
        QVERIFY(t.statusShows("connected", true));
        for (const QByteArray &line : t.commands()) {
            QVERIFY2(!line.startsWith("username") && !line.startsWith("password"), line.constData());
        }
    }

    // Refused before openvpn starts: a control character in the user name or
    // the password (a line break would start a second management command),
    // and a password on the command line.
    void refusedCommandLines_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("message");

        const QString userRefused = QStringLiteral("The user name holds a control character");
        const QString passwordRefused = QStringLiteral("The password holds a control character");
        QTest::newRow("line feed in the user name")
            << QStringList{"-u", "user_1\nsignal SIGTERM"} << password + '\n' << userRefused;
        QTest::newRow("carriage return in the user name")
            << QStringList{"-u", "user_1\rsignal SIGTERM"} << password + '\n' << userRefused;
        QTest::newRow("escape in the user name") << QStringList{"-u", "user\x1b[2J"} << password + '\n' << userRefused;
        QTest::newRow("delete in the user name") << QStringList{"-u", "user\x7f"} << password + '\n' << userRefused;
        QTest::newRow("carriage return in the password")
            << QStringList{"-u", "user_1"} << QByteArray("pass\rsignal SIGTERM\n") << passwordRefused;
        QTest::newRow("tab in the password") << QStringList{"-u", "user_1"} << QByteArray("pass\tword\n")
                                             << passwordRefused;
        QTest::newRow("password on the command line")
            << QStringList{"-u", "user_1", "-p", "hunter2-password"} << QByteArray()
            << "-p is refused: a password on the command line is readable by every local user. "
               "Give the user name with -u and the password on standard input";
        QTest::newRow("password on the command line, no user")
            << QStringList{"-p", "hunter2-password"} << QByteArray()
            << "-p is refused: a password on the command line is readable by every local user. "
               "Give the user name with -u and the password on standard input";
    }

    void refusedCommandLines()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, input);
        QFETCH(QString, message);
        FakeTunnel t;
        const HelperAnswer answer = t.connect(profileWithCredentials, options, input);
        QCOMPARE(answer.exitCode, 1);
        QCOMPARE(text(answer.json.value("message", Json())), message);
        QVERIFY(!answer.output.contains("hunter2-password"));
        QVERIFY(!t.openvpnStarted());
        QVERIFY(!QFile::exists(t.runtimeDir() + QStringLiteral("/openvpn.pid")));
    }

    // The management interface takes a value only in quotes, and never one
    // with a control character, which would end the command line.
    void quotedValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");  // empty: refused

        QTest::newRow("plain") << QByteArray("user_1") << QByteArray("\"user_1\"");
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("empty") << QByteArray() << QByteArray("\"\"");
        QTest::newRow("UTF-8") << QByteArray("p\xc3\xa4ss") << QByteArray("\"p\xc3\xa4ss\"");
        QTest::newRow("line feed") << QByteArray("a\nsignal SIGTERM") << QByteArray();
        QTest::newRow("carriage return") << QByteArray("a\r") << QByteArray();
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray();
        QTest::newRow("delete") << QByteArray("a\x7f") << QByteArray();
    }

    void quotedValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        const auto quoted = qimovpn::Management::quoted(value.toStdString());
        QCOMPARE(quoted.has_value(), !expected.isEmpty());
        if (quoted)
            QCOMPARE(QByteArray::fromStdString(*quoted), expected);
    }

    // The bundled helper takes nothing from the test variables: it checks
    // the real openvpn and TUN device, and keeps its runtime folder in
    // $XDG_RUNTIME_DIR. The test build follows them.
    void bundledHelperIgnoresTheTestVariables()
    {
        FakeTunnel t;
        const QString missing = t.folder.filePath(QStringLiteral("missing"));
        t.environment.insert(QStringLiteral("QIMOVPN_TUN_DEVICE"), missing);
        t.environment.insert(QStringLiteral("QIMOVPN_OPENVPN"), missing);
        const Json test = runQimOvpn({"check", "--json"}, t.environment).json;
        QVERIFY(test.value("openvpn_found", Json()) == Json(false));
        QVERIFY(test.value("drivers_installed", Json()) == Json(false));

        const bool realOpenvpn = ::access("/usr/sbin/openvpn", X_OK) == 0;
        const bool realTun = ::access("/dev/net/tun", R_OK | W_OK) == 0;
        const Json bundled = runHelperProgram(QStringLiteral(QIMOVPN_BUNDLED_PATH), {"check", "--json"}, t.environment).json;
        QVERIFY(bundled.value("openvpn_found", Json()) == Json(realOpenvpn));
        QVERIFY(bundled.value("drivers_installed", Json()) == Json(realTun));

        if (!realOpenvpn || !realTun)
            QSKIP("the rest needs /usr/sbin/openvpn and a usable /dev/net/tun");
        // The stand-in would start and connect; the real openvpn stops at
        // the profile, which names no CA.
        t.environment.insert(QStringLiteral("QIMOVPN_OPENVPN"), QStringLiteral(FAKE_OPENVPN_PATH));
        const QString xdg = t.folder.filePath(QStringLiteral("xdg"));
        QVERIFY(QDir().mkpath(xdg));
        t.environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), xdg);
        const HelperAnswer answer = runHelperProgram(QStringLiteral(QIMOVPN_BUNDLED_PATH), {"connect", "--json", "-c", t.profile(certificateOnlyProfile)},
                                                      t.environment);
        QCOMPARE(answer.exitCode, 1);
        QVERIFY2(text(answer.json.value("message", Json())).contains(QStringLiteral("Options error")),
                 answer.output.constData());
        QVERIFY(!t.openvpnStarted());
        QVERIFY(QFileInfo(xdg + QStringLiteral("/qimovpn")).isDir());
        QVERIFY(!QFile::exists(t.runtimeDir()));
    }
};

QTEST_GUILESS_MAIN(TestOvpnHelperSession)
#include "test_ovpn_helper_session.moc"
