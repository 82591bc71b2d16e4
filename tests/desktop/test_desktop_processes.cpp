// The real client and duvuzero-ctl as processes, offscreen, each client in a
// home of its own: a second start hands its links to the running client and
// ends; a client that died leaves a lock and a socket that the next start
// takes over; duvuzero-ctl drives a client against the development panel,
// connecting through the sing-box stand-in, with its documented exit codes.
#include "core/preferences.h"
#include "support/client_home.h"
#include "support/singbox_stand_in.h"

#include "dev_panel.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <xcb/xcb.h>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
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
    QProcessEnvironment env = clientHomeEnvironment(home, panelUrl);
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("DUVUZERO_TUNNEL_SERVICE", "off");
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

// A private X server for one test; its display is known once it is up.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x900x24", "-nolisten", "tcp"});
    }
    ~PrivateDisplay()
    {
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished();
    }
    // ":N", or empty when the server did not come up.
    QString display()
    {
        QByteArray number;
        if (!QTest::qWaitFor([&] {
                number += server.readAllStandardOutput();
                return number.contains('\n') || server.state() == QProcess::NotRunning;
            }, processLimitMs))
            return {};
        return number.contains('\n') ? QStringLiteral(":") + QString::fromLatin1(number.trimmed()) : QString();
    }

    QProcess server;
};

// The _NET_WM_ICON property (32-bit cardinals: width, height, pixels, per
// size) of the client's top-level window on `display`; empty when none has it.
std::vector<quint32> windowIconProperty(const QString &display)
{
    std::vector<quint32> icon;
    xcb_connection_t *connection = xcb_connect(display.toUtf8().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return icon;
    }
    const auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return value;
    };
    const xcb_atom_t iconAtom = atom("_NET_WM_ICON");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    const int count = tree ? xcb_query_tree_children_length(tree) : 0;
    const xcb_window_t *children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; i < count && icon.empty(); ++i) {
        xcb_get_property_reply_t *wmClass = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
        const QByteArray classText = wmClass ? QByteArray(static_cast<const char *>(xcb_get_property_value(wmClass)),
                                                          xcb_get_property_value_length(wmClass))
                                             : QByteArray();
        std::free(wmClass);
        if (!classText.startsWith(QByteArray("duvuzero\0DuvuzERO", 17)))
            continue;
        xcb_get_property_reply_t *property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, children[i], iconAtom, XCB_ATOM_CARDINAL, 0, 1 << 20), nullptr);
        if (property && property->format == 32) {
            const auto *values = static_cast<const quint32 *>(xcb_get_property_value(property));
            icon.assign(values, values + xcb_get_property_value_length(property) / 4);
        }
        std::free(property);
    }
    std::free(tree);
    xcb_disconnect(connection);
    return icon;
}

// The sizes held in an icon property.
QList<int> iconSizes(const std::vector<quint32> &icon)
{
    QList<int> sizes;
    for (size_t at = 0; at + 2 <= icon.size();) {
        const quint64 width = icon[at], height = icon[at + 1];
        if (width == 0 || width != height || at + 2 + width * height > icon.size())
            return {};
        sizes.append(static_cast<int>(width));
        at += 2 + width * height;
    }
    return sizes;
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

    // On X11 the window carries our emblem as its icon (set after the first frame).
    void windowCarriesItsIcon()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed");
        PrivateDisplay x11;
        const QString display = x11.display();
        QVERIFY2(!display.isEmpty(), "Xvfb did not start");
        QTemporaryDir home;
        QProcessEnvironment env = homeEnvironment(home, noPanel);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
        Client client(env);
        QVERIFY(client.answers(env));
        std::vector<quint32> icon;
        QVERIFY(QTest::qWaitFor([&] {
            icon = windowIconProperty(display);
            return !icon.empty();
        }, processLimitMs));
        // Several sizes, the small ones included, each with some opaque pixels.
        const QList<int> sizes = iconSizes(icon);
        QVERIFY2(sizes.contains(16) && sizes.contains(48), qPrintable(QString::number(sizes.size())));
        QVERIFY(std::any_of(icon.begin(), icon.end(), [](quint32 value) { return value >> 24 == 0xFF; }));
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
            Preferences stored(home.filePath("config/preferences.json"), standIn.dataFolder() + "/preferences.key");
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
        // The sing-box found before the start: the stand-in's release.
        const Finished found = ctl({"status", "--json"}, env);
        QCOMPARE(found.exitCode, 0);
        QCOMPARE(jsonText(parseOutsideJson(found.out)["singbox_version"]), QStringLiteral(FAKE_SINGBOX_DEFAULT_VERSION));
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
