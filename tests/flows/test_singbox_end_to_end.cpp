// The whole sing-box road inside the client, on the real event loop: the
// real controller and process manager, provisioning against the development
// panel in-process, and the stand-in as the unpacked sing-box.
#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "panel/api_services.h"
#include "dev_panel.h"
#include "support/singbox_stand_in.h"
#include "tunnel/network_singbox.h"
#include "connection/vpn_provider.h"

#include <QSignalSpy>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

class EndToEnd {
public:
    EndToEnd()
    {
        standIn.setVariable("DUVUZERO_CONFIG_DIR", standIn.folder.filePath("config"));
        QVERIFY(panel.start() != 0);
        standIn.setVariable("DUVUZERO_PANEL_API_URL", panel.baseUrl());
        Settings::reload();
        preferences = std::make_unique<Preferences>(standIn.folder.filePath("config/preferences.json"),
                                                    standIn.folder.filePath("data/preferences.key"));
        scopedPreferences = std::make_unique<ScopedPreferences>(*preferences);
        const QString token = panel.state().createGuest(QStringLiteral("guest7@guest.duvuzero.net")).appAccountToken;
        preferences->setString(QStringLiteral("app_account_token"), token);
        vpn.singbox = &facade;
        QObject::connect(&vpn, &VpnProvider::changed, &vpn, [this] {
            const QString state = name(vpn.vpnState());
            if (states.isEmpty() || states.last() != state)
                states.append(state);
        });
    }

    ~EndToEnd()
    {
        customSnackbar().hide();
        scopedPreferences.reset();
        panel.stop();
        qunsetenv("DUVUZERO_PANEL_API_URL");
        Settings::reload();
    }

    // Start-up as the client does it, then the catalogue.
    void startUp()
    {
        vpn.initSingbox();
        QCoro::waitFor(vpn.getServersPlease(true));
        QVERIFY(!vpn.servers.empty());
    }

    void toggle()
    {
        // Taps further apart than the toggle's debounce.
        QTest::qWait(1050);
        QCoro::waitFor(vpn.toggleVpn(ViewRef(&screen)));
    }

    bool stateIs(DuvuzEroStates state, int limitMs = 5000)
    {
        return SingboxStandIn::waitUntil([&] { return vpn.vpnState() == state; }, limitMs);
    }

    SingboxStandIn standIn;
    LogCapture log;
    devpanel::DevPanel panel;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<ScopedPreferences> scopedPreferences;
    SingBoxWindowsService service;
    NetworkSingbox facade{service};
    VpnProvider vpn;
    QObject screen;
    QStringList states;
};

} // namespace

class TestSingboxEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init() { ApiServices::resetFetchSpacing(); }

    void toggleConnectsAndDisconnects()
    {
        EndToEnd world;
        world.startUp();
        world.toggle();
        QVERIFY(world.stateIs(DuvuzEroStates::connected));
        QVERIFY(SingboxStandIn::waitUntil([&] { return world.standIn.record().is_object(); }));
        const Json record = world.standIn.record();
        const QString configPath = jsonText(record["argv"][3]);
        QVERIFY(configPath.startsWith(world.standIn.configFolder() + "/config_"));
        QFile file(configPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QCOMPARE(jsonText(record["config"]).toUtf8(), written);
        QVERIFY(parseOutsideJson(written)["outbounds"][0].contains("uuid"));
        QCOMPARE(world.standIn.running(), std::vector<qint64>{world.service.pid.value_or(0)});
        QVERIFY(world.preferences->getString("connectTime").has_value());
        QCOMPARE(world.preferences->getString("connectedProtocol"), std::optional<QString>("vless"));
        QVERIFY(world.log.contains("VPN Connected successfully!"));
        QVERIFY(world.log.contains("Status changed: connected (connected: true)"));

        world.toggle();
        QCOMPARE(world.vpn.vpnState(), DuvuzEroStates::disconnected);
        QVERIFY(world.standIn.running().empty());
        QVERIFY(!world.preferences->contains("connectTime"));
        QVERIFY(!world.preferences->contains("connectedProtocol"));
        QVERIFY(world.log.contains("Disconnect timeout: did not observe terminal state from status stream"));
        QVERIFY(world.log.contains("Singbox disconnected successfully"));
        QCOMPARE(world.states.last(), QStringLiteral("disconnected"));
        QVERIFY(world.states.contains("connected"));

        // Nothing secret of the configuration reached the log.
        const Json outbound = parseOutsideJson(written)["outbounds"][0];
        for (const char *secret : {"uuid"})
            QVERIFY(!world.log.mentions(toQString(outbound[secret].get<std::string>())));
        const Json reality = outbound["tls"]["reality"];
        QVERIFY(!world.log.mentions(toQString(reality["public_key"].get<std::string>())));
        QVERIFY(!world.log.mentions(toQString(reality["short_id"].get<std::string>())));
        QVERIFY(!world.log.mentions(world.preferences->getString("app_account_token").value_or("-")));
    }

    void failedStartIsConnectedThenDisconnected_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("line");
        QTest::newRow("configuration rejected")
            << "reject" << "⚠️  FATAL[0000] decode config: outbounds[0]: unknown field \"flow\"";
        QTest::newRow("asset missing") << "asset" << "❌ Failed to extract from assets: asset singbox/sing-box not found";
        QTest::newRow("documents unwritable") << "documents" << "❌ Failed to save configuration file";
    }

    void failedStartIsConnectedThenDisconnected()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, line);
        EndToEnd world;
        if (breakage == "reject")
            world.standIn.setVariable("FAKE_SINGBOX_STDERR_TEXT", "decode config: outbounds[0]: unknown field \"flow\"");
        if (breakage == "asset")
            QFile::remove(world.standIn.folder.filePath("assets/singbox/sing-box"));
        if (breakage == "documents") {
            QFile blocker(world.standIn.folder.filePath("documents-file"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            world.standIn.setVariable("DUVUZERO_DOCUMENTS_DIR", blocker.fileName());
        }
        world.startUp();
        world.toggle();
        QVERIFY(world.stateIs(DuvuzEroStates::disconnected, 5000));
        QVERIFY2(world.log.contains(line), qPrintable(world.log.lines().join('\n')));
        const int connected = static_cast<int>(world.states.indexOf("connected"));
        QVERIFY(connected >= 0);
        QCOMPARE(world.states.last(), QStringLiteral("disconnected"));
        QVERIFY(!world.vpn.isConnecting);
        QVERIFY(world.standIn.running().empty());
    }

    void leftoverIsFoundAtStartUpAndKilledByTheNextToggle()
    {
        EndToEnd world;
        world.standIn.setVariable("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS", "true");
        const qint64 leftover = world.standIn.startLeftover(acceptedConfig());
        QVERIFY(SingboxStandIn::waitUntil([&] { return world.standIn.running() == std::vector<qint64>{leftover}; }));
        world.startUp();
        QVERIFY(world.stateIs(DuvuzEroStates::connected));
        QCOMPARE(world.service.pid, std::optional<qint64>(leftover));
        world.toggle();
        QCOMPARE(world.vpn.vpnState(), DuvuzEroStates::disconnected);
        QVERIFY(world.log.contains("✅ Successfully killed sing-box via the process table"));
        QVERIFY(world.standIn.running().empty());
    }

    void standInIgnoringTerminationIsKilled()
    {
        EndToEnd world;
        world.standIn.setVariable("FAKE_SINGBOX_IGNORE_SIGTERM", "1");
        world.startUp();
        world.toggle();
        QVERIFY(world.stateIs(DuvuzEroStates::connected));
        QVERIFY(SingboxStandIn::waitUntil([&] { return world.standIn.record().is_object(); }));
        world.toggle();
        QVERIFY(world.log.contains("⚠️  Timeout waiting for graceful shutdown, force killing..."));
        QVERIFY(world.log.contains("✅ Process terminated via handle (exit code: -1)"));
        QVERIFY(world.standIn.running().empty());
        QCOMPARE(world.vpn.vpnState(), DuvuzEroStates::disconnected);
    }

    void missingPrivilegeShowsPermissionDenied()
    {
        EndToEnd world;
        world.standIn.setVariable("FAKE_SINGBOX_STDERR_TEXT",
                                  "start service: start inbound/tun[tun-in]: configure tun interface: operation not permitted");
        world.startUp();
        world.toggle();
        QVERIFY(SingboxStandIn::waitUntil([&] { return customSnackbar().title() == "Permission Denied"; }));
        QVERIFY(world.stateIs(DuvuzEroStates::disconnected));
    }
};

QTEST_GUILESS_MAIN(TestSingboxEndToEnd)
#include "test_singbox_end_to_end.moc"
