// The OpenVPN connect flow with the real engine, the real helper and the
// real openvpn, on the manual clock: a profile openvpn refuses ends as a
// failed connect with openvpn's own reason in the log and never shows
// connected; the development panel's own profile gets openvpn going. No
// tunnel comes up (nothing answers on the endpoint), so no network changes.
// Needs /dev/net/tun and openvpn, which the helper checks; skipped elsewhere.
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "flows/openvpn_flow_support.h"
#include "provisioning/openvpn/openvpn_service.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using namespace duvuzero;
using namespace duvuzero::testing;
using devpanel::Fault;

namespace {

const QString node = QStringLiteral("127.0.0.1");

// A client profile as a panel without a CA of its own served it.
const QByteArray profileWithoutCa = "client\ndev tun\nproto udp\nremote 127.0.0.1 1194\nnobind\n"
                                    "auth-user-pass\nremote-cert-tls server\nverb 3\n";

// A child of this process runs (or has ended and waits to be collected):
// the helper's runs, which the clock must not outpace.
bool childRunning()
{
    const QByteArray me = QByteArray::number(::getpid());
    QDirIterator proc(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (proc.hasNext()) {
        QFile stat(proc.next() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ..."; the name may hold spaces and brackets.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == me)
            return true;
    }
    return false;
}

// drive() that also holds the clock while a helper run is under way.
[[nodiscard]] bool driveWithHelper(ManualClock &clock, const std::function<bool()> &done, Millis limit)
{
    return drive(clock, done, limit, Millis(100), childRunning, 30000);
}

class HelperFlowProvider : public VpnProvider {
public:
    using VpnProvider::_vpnState;
    using VpnProvider::connectOpenVpn;
    using VpnProvider::disconnectOpenVpn;

    HelperFlowProvider() { protocol = Protocols::openvpn; }
};

struct HelperFlowWorld {
    PanelFixture world;
    QTemporaryDir folder;
    std::unique_ptr<HelperFlowProvider> vpn;
    LogCapture log;
    QObject view;
    bool everConnected = false;

    HelperFlowWorld()
    {
        makePanelNode(world.panel, node);
        OpenVpnService::setNodeServicePort(world.panel.nodeServicePort());
        // The client unpacks the helper from this asset folder.
        const QString assets = folder.filePath(QStringLiteral("assets"));
        QDir().mkpath(assets + QStringLiteral("/openvpn"));
        QFile wrapper(assets + QStringLiteral("/openvpn/QimOVPN"));
        if (wrapper.open(QIODevice::WriteOnly))
            wrapper.write(QByteArray("#!/bin/sh\nexec ") + QIMOVPN_PATH + " \"$@\"\n");
        wrapper.close();
        qputenv("DUVUZERO_ASSETS_DIR", assets.toUtf8());
        qputenv("DUVUZERO_DATA_DIR", folder.filePath(QStringLiteral("data")).toUtf8());
        qputenv("QIMOVPN_RUNTIME_DIR", runtimeDir().toUtf8());

        vpn = std::make_unique<HelperFlowProvider>();
        vpn->servers = catalogueWith({endpointAt(node, QStringLiteral("primary"))});
        QObject::connect(vpn.get(), &VpnProvider::changed, [this] {
            everConnected = everConnected || vpn->vpnState() == DuvuzEroStates::connected;
        });
        customSnackbar().hide();
    }

    ~HelperFlowWorld()
    {
        // Whatever a failed test left running is stopped.
        QProcess stop;
        stop.setStandardOutputFile(QProcess::nullDevice());
        stop.start(QStringLiteral(QIMOVPN_PATH), {QStringLiteral("disconnect"), QStringLiteral("--json")});
        stop.waitForFinished(30000);
        vpn.reset();
        OpenVpnService::setNodeServicePort(5000);
        for (const char *name : {"DUVUZERO_ASSETS_DIR", "DUVUZERO_DATA_DIR", "QIMOVPN_RUNTIME_DIR"})
            qunsetenv(name);
    }

    QString runtimeDir() const { return folder.filePath(QStringLiteral("run")); }
    bool openvpnRuns() const { return QFile::exists(runtimeDir() + QStringLiteral("/openvpn.pid")); }
    std::shared_ptr<StartedFlow> connect() { return start(vpn->connectOpenVpn(ViewRef(&view))); }
};

} // namespace

class TestOpenVpnHelperFlow : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (::access("/dev/net/tun", R_OK | W_OK) != 0)
            QSKIP("needs a usable /dev/net/tun: the helper checks it before starting openvpn");
        if (::access("/usr/sbin/openvpn", X_OK) != 0)
            QSKIP("needs /usr/sbin/openvpn (scripts/setup installs it)");
    }

    // openvpn refuses the profile and exits at once: the connect fails with
    // the bar, openvpn's reason is in the log, and past the 8 s fallback the
    // state never shows connected.
    void openvpnExitingAtOnceIsAFailedConnect()
    {
        HelperFlowWorld w;
        const Json answer{{"success", true}, {"data", profileWithoutCa.toStdString()}};
        w.world.panel.faults().always("POST", QStringLiteral("vpn/get-openvpn"),
                                      Fault::answer(200, QByteArray::fromStdString(answer.dump())));

        const auto run = w.connect();
        QVERIFY(driveWithHelper(w.world.clock, [&] { return run->finished; }, 60s));
        QVERIFY(!run->result);
        QCOMPARE(w.vpn->vpnState(), DuvuzEroStates::disconnected);
        QVERIFY(w.log.mentions(QStringLiteral("Options error: You must define CA file")));
        QVERIFY(w.log.contains(QStringLiteral("Windows OpenVPN connection initiation failed for 127.0.0.1")));
        QVERIFY(customSnackbar().shown());
        QCOMPARE(customSnackbar().title(), QStringLiteral("Connection Failed"));

        // Well past the fallback's 8 s and the status polls.
        const SteadyTime ended = w.world.clock.steadyNow();
        QVERIFY(!driveWithHelper(w.world.clock, [] { return false; }, 20s));
        QVERIFY(wholeMillis(ended, w.world.clock.steadyNow()) >= 20000);
        QCOMPARE(w.vpn->vpnState(), DuvuzEroStates::disconnected);
        QVERIFY(!w.everConnected);
        QVERIFY(!w.log.mentions(QStringLiteral("optimistically setting connected")));
        QVERIFY(!w.openvpnRuns());
    }

    // The panel's own profile carries its CA: openvpn accepts it and runs
    // (a running openvpn counts as up), and the disconnect stops it again.
    void panelProfileStartsOpenvpn()
    {
        HelperFlowWorld w;
        const auto run = w.connect();
        QVERIFY(driveWithHelper(w.world.clock, [&] { return run->finished; }, 60s));
        QVERIFY2(run->result, qPrintable(w.log.lines().join(QLatin1Char('\n'))));
        QCOMPARE(w.vpn->vpnState(), DuvuzEroStates::connected);
        QVERIFY(w.openvpnRuns());
        QVERIFY(!w.log.mentions(QStringLiteral("Options error")));
        QVERIFY(!w.log.mentions(QStringLiteral("BEGIN CERTIFICATE")));

        const auto disconnect = start(w.vpn->disconnectOpenVpn());
        QVERIFY(driveWithHelper(w.world.clock, [&] { return disconnect->finished; }, 10s));
        QCOMPARE(w.vpn->vpnState(), DuvuzEroStates::disconnected);
        QVERIFY(!w.openvpnRuns());
    }
};

QTEST_GUILESS_MAIN(TestOpenVpnHelperFlow)
#include "test_openvpn_helper_flow.moc"
