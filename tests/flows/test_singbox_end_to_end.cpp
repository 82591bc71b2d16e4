// The whole sing-box road inside the client, on the real event loop and the
// real clock, with the stand-in as sing-box: toggles, failed starts, a
// sing-box left by an earlier run, one that ignores termination, a missing
// privilege, and a log that keeps every secret of the configuration out.
#include "test_singbox_client_world.h"

#include <QTest>

#include <csignal>
#include <set>

using namespace duvuzero;
using namespace duvuzero::testing;
using namespace std::chrono_literals;

namespace {

// Every text a member of the configuration holds that only its owner may see.
void collectSecrets(const Json &node, QStringList &secrets)
{
    static const std::set<std::string> secretMembers{"uuid", "password", "private_key", "public_key",
                                                     "pre_shared_key", "short_id", "username"};
    if (node.is_object()) {
        for (const auto &[member, value] : node.items()) {
            if (secretMembers.count(member) && value.is_string() && value.get<std::string>().size() >= 4)
                secrets.append(toQString(value.get<std::string>()));
            else
                collectSecrets(value, secrets);
        }
    } else if (node.is_array()) {
        for (const Json &value : node)
            collectSecrets(value, secrets);
    }
}

} // namespace

class TestSingboxEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void toggleConnectsAndDisconnects_data()
    {
        QTest::addColumn<Protocols>("protocol");
        QTest::addColumn<bool>("timeStored");
        QTest::newRow("VLESS") << Protocols::vless << true;
        QTest::newRow("VMess") << Protocols::vmess << true;
        // WireGuard is declared connected by sing-box's own report.
        QTest::newRow("WireGuard") << Protocols::wireguard << false;
    }

    void toggleConnectsAndDisconnects()
    {
        QFETCH(Protocols, protocol);
        QFETCH(bool, timeStored);
        SingboxClientWorld world;
        QVERIFY(world.startUp(protocol));
        world.toggle();
        QVERIFY(world.stateIs(DuvuzEroStates::connected));
        QVERIFY(world.standInUp());
        QVERIFY(world.logSays("Status changed: connected (connected: true)"));
        QCOMPARE(world.vpn.vpnState(), DuvuzEroStates::connected);

        // The configuration fetched for this city was written and run.
        const Json record = world.standIn.record();
        // `sing-box run --disable-color -c FILE`: the options of the release's dialect.
        QVERIFY2(record["argv"].size() == 5 && jsonText(record["argv"][2]) == "--disable-color",
                 record["argv"].dump().c_str());
        const QString configPath = jsonText(record["argv"][4]);
        QVERIFY2(configPath.startsWith(world.standIn.configFolder() + "/config_"), qPrintable(configPath));
        QFile file(configPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QCOMPARE(jsonText(record["config"]).toUtf8(), written);
        const Json config = parseOutsideJson(written);
        QCOMPARE(jsonText(config["outbounds"][0]["type"]), name(protocol));
        QCOMPARE(world.standIn.running(), std::vector<qint64>{world.service.pid.value_or(0)});
        QCOMPARE(world.preferences->contains(keys::connectTime), timeStored);
        if (timeStored)
            QCOMPARE(world.preferences->getString(keys::connectedProtocol), std::optional<QString>(name(protocol)));

        world.toggle();
        QCOMPARE(world.vpn.vpnState(), DuvuzEroStates::disconnected);
        QVERIFY(world.standIn.running().empty());
        QVERIFY(!world.preferences->contains(keys::connectTime));
        QVERIFY(!world.preferences->contains(keys::connectedProtocol));
        QVERIFY(world.log.contains("✅ Process terminated via handle (exit code: 0)"));
        // sing-box's own "disconnected" ends the wait, not the five seconds.
        QVERIFY(!world.log.contains("Disconnect timeout: did not observe terminal state from status stream"));
        QVERIFY(world.log.contains("Singbox disconnected successfully"));
        QCOMPARE(world.states.last(), QStringLiteral("disconnected"));
        QVERIFY(world.states.contains("disconnecting"));

        // Nothing of the configuration reached the log: no secret member, no
        // piece of its text, not the account token.
        QStringList secrets;
        collectSecrets(config, secrets);
        QVERIFY(!secrets.isEmpty());
        for (const QString &secret : std::as_const(secrets))
            QVERIFY2(!world.log.mentions(secret), qPrintable(QStringLiteral("the log holds a secret of %1 characters").arg(secret.size())));
        QVERIFY(!world.log.mentions(QStringLiteral("\"outbounds\"")));
        QVERIFY(!world.log.mentions(QStringLiteral("\"server_port\"")));
        QVERIFY(!world.log.mentions(world.token));
    }

    void failedStartEndsDisconnected_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("line");
        QTest::newRow("configuration rejected")
            << "reject" << "⚠️  FATAL[0000] decode config: outbounds[0]: unknown field \"flow\"";
        QTest::newRow("exits at once") << "exit" << "🛑 sing-box exited with code: 1";
        QTest::newRow("crashes") << "crash" << "🛑 sing-box exited with code: -1";
        QTest::newRow("asset missing") << "asset" << "❌ Failed to extract from assets: asset singbox/sing-box not found";
        // The program is unpacked into the data folder before the configuration is written.
        QTest::newRow("data folder unwritable") << "data folder" << "❌ sing-box not found";
    }

    void failedStartEndsDisconnected()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, line);
        SingboxClientWorld world;
        if (breakage == "reject")
            world.standIn.setVariable("FAKE_SINGBOX_STDERR_TEXT", "decode config: outbounds[0]: unknown field \"flow\"");
        if (breakage == "exit") {
            world.standIn.setVariable("FAKE_SINGBOX_EXIT_AFTER_MS", "0");
            world.standIn.setVariable("FAKE_SINGBOX_EXIT_CODE", "1");
        }
        if (breakage == "asset")
            QFile::remove(world.standIn.folder.filePath("assets/singbox/sing-box"));
        if (breakage == "data folder") {
            QFile blocker(world.standIn.folder.filePath("data-file"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            world.standIn.setVariable("DUVUZERO_DATA_DIR", blocker.fileName());
        }
        QVERIFY(world.startUp());
        world.toggle();
        if (breakage == "crash") {
            QVERIFY(world.standInUp());
            QVERIFY(world.logSays("Status changed: connected (connected: true)"));
            ::kill(static_cast<pid_t>(world.service.pid.value_or(0)), SIGSEGV);
        }
        QVERIFY2(world.logSays(line), qPrintable(world.log.lines().join('\n')));
        QVERIFY(world.stateIs(DuvuzEroStates::disconnected));
        // Only a sing-box that was up (and then crashed) was ever "connected":
        // an exit before the start settled is a failed connect.
        QCOMPARE(world.states.contains("connected"), breakage == "crash");
        QCOMPARE(world.states.last(), QStringLiteral("disconnected"));
        QVERIFY(!world.vpn.isConnecting);
        QVERIFY(!world.vpn.isDisconnecting);
        QVERIFY(world.standIn.running().empty());
    }

    void noisyStandInIsRelayedAndStopped_data()
    {
        QTest::addColumn<QByteArray>("knob");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line");
        QTest::newRow("invalid UTF-8") << QByteArray("FAKE_SINGBOX_GARBAGE_BYTES") << "300" << "❌ stdout error: output is not valid UTF-8";
        QTest::newRow("megabytes of output") << QByteArray("FAKE_SINGBOX_FLOOD_LINES") << "40000" << "📤 DEBUG[0000] flood 00039999 " + QString(80, 'x');
    }

    void noisyStandInIsRelayedAndStopped()
    {
        QFETCH(QByteArray, knob);
        QFETCH(QString, value);
        QFETCH(QString, line);
        SingboxClientWorld world;
        world.standIn.setVariable(knob.constData(), value);
        QVERIFY(world.startUp());
        world.toggle();
        QVERIFY(world.standInUp());
        QVERIFY(world.logSays(line));
        QCOMPARE(world.vpn.vpnState(), DuvuzEroStates::connected);
        world.toggle();
        QCOMPARE(world.vpn.vpnState(), DuvuzEroStates::disconnected);
        QVERIFY(world.standIn.running().empty());
    }

    void leftoverIsFoundAtStartUpAndKilled()
    {
        SingboxClientWorld world;
        // A program of the same name elsewhere: never ours to kill.
        const QString lookAlike = world.standIn.folder.filePath("elsewhere/sing-box");
        QVERIFY(QDir().mkpath(QFileInfo(lookAlike).absolutePath()));
        QVERIFY(QFile::copy(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), lookAlike));
        QFile lookAlikeConfig(world.standIn.folder.filePath("elsewhere/config.json"));
        QVERIFY(lookAlikeConfig.open(QIODevice::WriteOnly));
        lookAlikeConfig.write(acceptedConfig().toUtf8());
        lookAlikeConfig.close();
        QProcess other;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"), QStringLiteral("true"));
        environment.remove(QStringLiteral("FAKE_SINGBOX_RECORD"));
        other.setProcessEnvironment(environment);
        other.start(lookAlike, {QStringLiteral("run"), QStringLiteral("-c"), lookAlikeConfig.fileName()});
        QVERIFY(other.waitForStarted(60000));

        // What an earlier client left: its stored connection and its sing-box.
        world.preferences->setString(keys::connectTime, storedTimeText(Clock::instance().now() - 1min));
        world.preferences->setString(keys::connectedProtocol, QStringLiteral("vless"));
        world.standIn.setVariable("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS", "true");
        const qint64 leftover = world.standIn.startLeftover(acceptedConfig());
        QVERIFY(leftover > 0);
        QVERIFY(SingboxStandIn::waitUntil([&] { return world.standIn.running() == std::vector<qint64>{leftover}; }));

        QVERIFY(world.startUp());
        QCOMPARE(world.vpn.vpnState(), DuvuzEroStates::connected);
        QCOMPARE(world.service.pid, std::optional<qint64>(leftover));
        QVERIFY(world.log.contains(QStringLiteral("📍 Found existing PID: %1").arg(leftover)));

        world.toggle();
        QCOMPARE(world.vpn.vpnState(), DuvuzEroStates::disconnected);
        QVERIFY(world.log.contains("✅ Successfully killed sing-box via the process table"));
        QVERIFY(world.standIn.running().empty());

        // The next start runs a sing-box of its own.
        world.toggle();
        QVERIFY(world.stateIs(DuvuzEroStates::connected));
        QVERIFY(world.standInUp());
        QVERIFY(world.service.pid.value_or(leftover) != leftover);
        QCOMPARE(other.state(), QProcess::Running);
        other.kill();
        other.waitForFinished(60000);
    }

    void standInIgnoringTerminationIsKilled()
    {
        SingboxClientWorld world;
        world.standIn.setVariable("FAKE_SINGBOX_IGNORE_SIGTERM", "1");
        QVERIFY(world.startUp());
        world.toggle();
        QVERIFY(world.stateIs(DuvuzEroStates::connected));
        QVERIFY(world.standInUp());
        world.toggle();
        QVERIFY(world.log.contains("⚠️  Timeout waiting for graceful shutdown, force killing..."));
        QVERIFY(world.log.contains("✅ Process terminated via handle (exit code: -1)"));
        QVERIFY(world.standIn.running().empty());
        QCOMPARE(world.vpn.vpnState(), DuvuzEroStates::disconnected);
    }

    // The releases users run now: each gets its own dialect, and the log
    // names the version found.
    void connectsWithTheReleaseFound_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<int>("protocol");
        for (const char *release : {"1.13.2", "1.14.1"}) {
            QTest::newRow(qPrintable(QStringLiteral("VLESS %1").arg(QLatin1String(release))))
                << QString::fromLatin1(release) << int(Protocols::vless);
            QTest::newRow(qPrintable(QStringLiteral("WireGuard %1").arg(QLatin1String(release))))
                << QString::fromLatin1(release) << int(Protocols::wireguard);
        }
    }

    void connectsWithTheReleaseFound()
    {
        QFETCH(QString, release);
        QFETCH(int, protocol);
        SingboxClientWorld world;
        world.standIn.setVariable("FAKE_SINGBOX_VERSION", release);
        QVERIFY(world.startUp(Protocols(protocol)));
        world.toggle();
        QVERIFY2(world.stateIs(DuvuzEroStates::connected), qPrintable(world.log.lines().join('\n')));
        QVERIFY(world.standInUp());
        QVERIFY(world.log.mentions(QStringLiteral("🔎 sing-box %1 found (tags: ").arg(release)));
        const Json record = world.standIn.record();
        for (const Json &name : record["env"])
            QVERIFY2(!jsonText(name).startsWith("ENABLE_DEPRECATED_"), qPrintable(jsonText(name)));
        // The stand-in playing that release took the translated document:
        // the 1.11 forms it refuses are gone.
        const Json config = parseOutsideJson(jsonText(record["config"]));
        for (const Json &inbound : config["inbounds"])
            QVERIFY(!inbound.contains("sniff"));
        world.toggle();
        QVERIFY(world.stateIs(DuvuzEroStates::disconnected));
        QVERIFY(world.standIn.running().empty());
    }

    // A sing-box that cannot serve: refused with the bar that says why,
    // before it starts or as it starts; nothing is left running.
    void refusedSingBoxShowsWhy_data()
    {
        QTest::addColumn<QByteArray>("knob");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("ran");
        QTest::newRow("1.15 refuses a field") << QByteArray("FAKE_SINGBOX_UNKNOWN_FIELDS") << "auto_route"
                                             << "sing-box 1.15.2 refused the connection settings: " << true;
        QTest::newRow("garbage version") << QByteArray("FAKE_SINGBOX_VERSION_MODE") << "garbage"
                                         << "is not sing-box" << false;
        QTest::newRow("1.10") << QByteArray("FAKE_SINGBOX_VERSION") << "1.10.7"
                              << "sing-box 1.10.7 is too old" << false;
    }

    void refusedSingBoxShowsWhy()
    {
        QFETCH(QByteArray, knob);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        QFETCH(bool, ran);
        SingboxClientWorld world;
        if (knob == "FAKE_SINGBOX_UNKNOWN_FIELDS")
            world.standIn.setVariable("FAKE_SINGBOX_VERSION", "1.15.2");
        world.standIn.setVariable(knob.constData(), value);
        QVERIFY(world.startUp());
        const int barsBefore = customSnackbar().serial();
        world.toggle();
        QVERIFY(SingboxStandIn::waitUntil([&] { return customSnackbar().serial() > barsBefore; }));
        QCOMPARE(customSnackbar().title(), QStringLiteral("Connection Failed"));
        QVERIFY2(customSnackbar().text().contains(reason), qPrintable(customSnackbar().text()));
        if (ran) {
            // sing-box's own reason, and its first error line in the log.
            QVERIFY2(customSnackbar().text().contains("unknown field"), qPrintable(customSnackbar().text()));
            QVERIFY(SingboxStandIn::waitUntil([&] { return world.log.mentions(QStringLiteral("❌ sing-box error: ")); }));
        }
        QVERIFY(world.stateIs(DuvuzEroStates::disconnected));
        QVERIFY(!world.states.contains("connected"));
        // Refused before start: never run with a configuration.
        QCOMPARE(world.log.mentions(QStringLiteral("✅ sing-box started successfully")), ran);
        QVERIFY(world.standIn.running().empty());
    }

    void missingPrivilegeShowsPermissionDenied()
    {
        SingboxClientWorld world;
        world.standIn.setVariable("FAKE_SINGBOX_STDERR_TEXT",
                                  "start service: start inbound/tun[tun-in]: configure tun interface: operation not permitted");
        QVERIFY(world.startUp());
        const int barsBefore = customSnackbar().serial();
        world.toggle();
        QVERIFY(SingboxStandIn::waitUntil([&] { return customSnackbar().serial() > barsBefore; }));
        QCOMPARE(customSnackbar().title(), QStringLiteral("Permission Denied"));
        QVERIFY(world.stateIs(DuvuzEroStates::disconnected));
    }
};

QTEST_GUILESS_MAIN(TestSingboxEndToEnd)
#include "test_singbox_end_to_end.moc"
