// The real client and duvuzero-ctl as processes, offscreen, each client in a
// home of its own: a second start hands its links to the running client and
// ends; a client that died leaves a lock and a socket that the next start
// takes over; duvuzero-ctl drives a client against the development panel,
// connecting through the sing-box stand-in, with its documented exit codes.
#include "core/preferences.h"
#include "support/singbox_stand_in.h"

#include "dev_panel.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

constexpr int processLimitMs = 120000;

struct Finished {
    int exitCode = -1; // -1: did not end in time, -2: crashed
    QByteArray out;
    QByteArray err;
};

// The folders and settings of one client's user.
QProcessEnvironment homeEnvironment(const QTemporaryDir &home, const QString &panelUrl)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("DUVUZERO_CONFIG_DIR", home.filePath("config"));
    env.insert("DUVUZERO_DATA_DIR", home.filePath("data"));
    if (!env.contains("DUVUZERO_DOCUMENTS_DIR"))
        env.insert("DUVUZERO_DOCUMENTS_DIR", home.filePath("documents"));
    env.insert("DUVUZERO_LOG_FILE", home.filePath("client.log"));
    env.insert("DUVUZERO_PANEL_API_URL", panelUrl);
    env.insert("DUVUZERO_TUNNEL_SERVICE", "off");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    return env;
}

// Runs a program to its end while this process's event loop (and the
// development panel in it) goes on.
Finished run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Finished finished;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, processLimitMs)) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    finished.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    finished.out = process.readAllStandardOutput();
    finished.err = process.readAllStandardError();
    return finished;
}

Finished ctl(const QStringList &arguments, const QProcessEnvironment &env)
{
    return run(QStringLiteral(DUVUZERO_CTL_EXECUTABLE), arguments, env);
}

Json statusOf(const QProcessEnvironment &env)
{
    const Finished status = ctl({"status", "--json"}, env);
    return status.exitCode == 0 ? parseOutsideJson(status.out) : Json(Json::value_t::discarded);
}

// A running client; killed at the end if still running.
class Client {
public:
    explicit Client(const QProcessEnvironment &env, const QStringList &arguments = {})
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(DUVUZERO_EXECUTABLE), arguments);
    }
    ~Client()
    {
        process.kill();
        process.waitForFinished();
    }

    // Up and answering on its control socket.
    [[nodiscard]] bool answers(const QProcessEnvironment &env)
    {
        return QTest::qWaitFor([&] { return process.state() == QProcess::Running && statusOf(env).is_object(); },
                               processLimitMs);
    }

    QProcess process;
};

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A loopback URL where nobody listens: the panel's requests fail at once.
const QString noPanel = QStringLiteral("http://127.0.0.1:9/api/");

} // namespace

class TestDesktopProcesses : public QObject {
    Q_OBJECT

private slots:
    void secondStartHandsOverAndEnds()
    {
        QTemporaryDir home;
        const QProcessEnvironment env = homeEnvironment(home, noPanel);
        Client first(env);
        QVERIFY(first.answers(env));

        QElapsedTimer took;
        took.start();
        const Finished second = run(QStringLiteral(DUVUZERO_EXECUTABLE), {"duvuzero://servers/open?id=3"}, env);
        QCOMPARE(second.exitCode, 0);
        qInfo("second start handed over and ended in %lld ms", took.elapsed());
        QVERIFY(QTest::qWaitFor([&] {
            return fileText(home.filePath("client.log")).contains("Control: link handed over: duvuzero://servers/open?id=3");
        }, processLimitMs));
        // A hidden second start (launch at login while running) is taken too.
        QCOMPARE(run(QStringLiteral(DUVUZERO_EXECUTABLE), {"--hidden"}, env).exitCode, 0);
        QCOMPARE(first.process.state(), QProcess::Running);

        // A wrong command line ends before asking anyone.
        const Finished wrong = run(QStringLiteral(DUVUZERO_EXECUTABLE), {"--frobnicate"}, env);
        QCOMPARE(wrong.exitCode, 2);
        QVERIFY(wrong.err.contains("unknown option --frobnicate"));
        const Finished version = run(QStringLiteral(DUVUZERO_EXECUTABLE), {"--version"}, env);
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.startsWith("DuvuzERO "));
        QCOMPARE(first.process.state(), QProcess::Running);
    }

    void leftoversOfADeadClientAreTakenOver()
    {
        QTemporaryDir home;
        const QProcessEnvironment env = homeEnvironment(home, noPanel);
        {
            Client dead(env);
            QVERIFY(dead.answers(env));
            ::kill(static_cast<pid_t>(dead.process.processId()), SIGKILL);
            QVERIFY(QTest::qWaitFor([&] { return dead.process.state() == QProcess::NotRunning; }, processLimitMs));
        }
        QVERIFY(QFile::exists(home.filePath("run/duvuzero/control")));
        QVERIFY(QFile::exists(home.filePath("run/duvuzero/instance.lock")));
        QCOMPARE(ctl({"status"}, env).exitCode, 3);

        Client next(env);
        QVERIFY(next.answers(env));
    }

    void ctlWithoutClientOrWithWrongUsage()
    {
        QTemporaryDir home;
        const QProcessEnvironment env = homeEnvironment(home, noPanel);
        const Finished none = ctl({"status"}, env);
        QCOMPARE(none.exitCode, 3);
        QVERIFY(none.err.contains("no DuvuzERO client is running"));
        const Finished usage = ctl({"teleport"}, env);
        QCOMPARE(usage.exitCode, 2);
        QVERIFY(usage.err.contains("unknown command teleport"));
        QVERIFY(usage.err.contains("3  no client is running"));
        QCOMPARE(ctl({"--help"}, env).exitCode, 0);
    }

    void ctlDrivesTheClient()
    {
        devpanel::DevPanel panel;
        QVERIFY(panel.start() != 0);
        SingboxStandIn standIn;
        standIn.setVariable("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS", QStringLiteral("true"));
        standIn.setVariable("ENABLE_DEPRECATED_TUN_ADDRESS_X", QStringLiteral("true"));
        QTemporaryDir home;
        {
            // A returning guest: consent given, the account's token stored.
            Preferences stored(home.filePath("config/preferences.json"), home.filePath("data/preferences.key"));
            stored.setBool("user_consent_accepted", true);
            stored.setString("app_account_token",
                             panel.state().createGuest(QStringLiteral("ctl@guest.duvuzero.net")).appAccountToken);
        }
        const QProcessEnvironment env = homeEnvironment(home, panel.baseUrl());
        Client client(env, {"--hidden"});
        QVERIFY(client.answers(env));
        // The catalogue is in once a location is selected.
        Json status;
        QVERIFY(QTest::qWaitFor([&] {
            status = statusOf(env);
            return status.is_object() && status["location_id"].is_number_integer();
        }, processLimitMs));
        QCOMPARE(jsonText(status["state"]), QStringLiteral("disconnected"));
        QCOMPARE(jsonText(status["protocol"]), QStringLiteral("vless"));
        QVERIFY(status["connected_since"].is_null());

        // Another city the client offers (shown on Windows).
        qint64 otherCity = 0;
        for (const Json &country : *panel.state().servers(QStringLiteral("vless_vmess"))) {
            if (!country["platforms"]["windows"].get<bool>())
                continue;
            for (const Json &city : country["sub_servers"]) {
                if (city["id"].get<qint64>() != status["location_id"].get<qint64>())
                    otherCity = city["id"].get<qint64>();
            }
        }
        QVERIFY(otherCity != 0);

        // Refusals: exit code 1 with the reason.
        const Finished unknownProtocol = ctl({"protocol", "carrier-pigeon"}, env);
        QCOMPARE(unknownProtocol.exitCode, 1);
        QVERIFY(unknownProtocol.err.contains("unknown protocol"));
        QCOMPARE(ctl({"location", "987654321"}, env).exitCode, 1);

        // Choosing a location while down selects it only.
        const Finished moved = ctl({"location", QString::number(otherCity), "--json"}, env);
        QCOMPARE(moved.exitCode, 0);
        QCOMPARE(parseOutsideJson(moved.out)["location_id"].get<qint64>(), otherCity);
        QCOMPARE(jsonText(parseOutsideJson(moved.out)["state"]), QStringLiteral("disconnected"));

        const Finished up = ctl({"connect", "--json"}, env);
        QCOMPARE(up.exitCode, 0);
        status = parseOutsideJson(up.out);
        QCOMPARE(jsonText(status["state"]), QStringLiteral("connected"));
        QVERIFY2(jsonText(status["connected_since"]).endsWith('Z'), up.out.constData());
        QCOMPARE(status["location_id"].get<qint64>(), otherCity);
        // The controller declares the connection before sing-box has come up.
        QVERIFY(QTest::qWaitFor([&] { return standIn.running().size() == 1; }, processLimitMs));
        const std::vector<qint64> tunnel = standIn.running();
        // Connecting again changes nothing.
        QCOMPARE(ctl({"connect"}, env).exitCode, 0);
        QCOMPARE(standIn.running(), tunnel);

        // The protocol stays while a tunnel is up.
        const Finished busy = ctl({"protocol", "vmess"}, env);
        QCOMPARE(busy.exitCode, 1);
        QVERIFY(busy.err.contains("disconnect before changing the protocol"));

        const Finished down = ctl({"disconnect"}, env);
        QCOMPARE(down.exitCode, 0);
        QVERIFY(down.out.contains("state: disconnected"));
        QVERIFY(QTest::qWaitFor([&] { return standIn.running().empty(); }, processLimitMs));
        QCOMPARE(ctl({"protocol", "vmess"}, env).exitCode, 0);
        status = statusOf(env);
        QCOMPARE(jsonText(status["protocol"]), QStringLiteral("vmess"));
        QVERIFY(status["connected_since"].is_null());
    }
};

QTEST_GUILESS_MAIN(TestDesktopProcesses)
#include "test_desktop_processes.moc"
