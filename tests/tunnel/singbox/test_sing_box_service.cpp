// SingBoxWindowsService starting the stand-in as sing-box: unpacking, the
// command line, environment, working folder and files, output relaying, the
// order of statuses, and every way a start can fail.
#include "core/clock.h"
#include "service_world.h"
#include "support/file_size_limit.h"

#include <QDirIterator>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/stat.h>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

QStringList configFiles(const SingboxStandIn &world)
{
    return QDir(world.configFolder()).entryList({QStringLiteral("config_*.json")}, QDir::Files, QDir::Name);
}

unsigned modeOf(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777u) : 0u;
}

QString withOutboundType(const QString &type)
{
    Json config = parseOutsideJson(acceptedConfig());
    config["outbounds"][0]["type"] = type.toStdString();
    return toQString(config.dump());
}

} // namespace

class TestSingBoxService : public QObject {
    Q_OBJECT

private slots:
    void firstStartUnpacksAndRunsTheConfiguration()
    {
        ServiceWorld world;
        QVERIFY(world.start());
        QCOMPARE(world.statuses, QStringList({"connecting", "connected+"}));
        QVERIFY(world.log.contains("📦 Extracting sing-box from assets..."));
        QVERIFY(world.log.contains("✅ sing-box extracted successfully"));
        QVERIFY(QFileInfo(world.standIn.executable()).isExecutable());
        QVERIFY(world.service._isRunning);

        const Json record = world.startRecord();
        QVERIFY(record.is_object());
        const QStringList files = configFiles(world.standIn);
        QCOMPARE(files.size(), 1);
        const QString configPath = world.standIn.configFolder() + QLatin1Char('/') + files.first();
        // The options of the release's dialect come before the file.
        QCOMPARE(jsonText(record["argv"][1]), QStringLiteral("run"));
        QCOMPARE(jsonText(record["argv"][2]), QStringLiteral("--disable-color"));
        QCOMPARE(jsonText(record["argv"][3]), QStringLiteral("-c"));
        QCOMPARE(jsonText(record["argv"][4]), configPath);
        QCOMPARE(record["argv"].size(), 5u);
        QCOMPARE(QFileInfo(jsonText(record["cwd"])).canonicalFilePath(),
                 QFileInfo(world.standIn.configFolder()).canonicalFilePath());
        // The release the stand-in plays (1.11 or 1.14) needs no variable for
        // the translated document, and none is set.
        for (const Json &name : record["env"])
            QVERIFY2(!jsonText(name).startsWith(QStringLiteral("ENABLE_DEPRECATED_")), qPrintable(jsonText(name)));
        QCOMPARE(record["pid"].get<qint64>(), world.service.pid.value_or(-1));
        QVERIFY(parseOutsideJson(jsonText(record["config"])) == parseOutsideJson(acceptedConfig()));

        // Keys and passwords: the file and its folder are the owner's alone.
        QCOMPARE(modeOf(configPath), 0600u);
        QCOMPARE(modeOf(world.standIn.configFolder()), 0700u);
        QCOMPARE(modeOf(QFileInfo(world.standIn.executable()).absolutePath()), 0700u);
        QVERIFY(world.logSays("📤 INFO[0000] sing-box started (0.01s)"));
        QVERIFY(!world.log.mentions("b831381d"));

        QVERIFY(world.stop());
        QVERIFY(world.log.contains("✅ Process terminated via handle (exit code: 0)"));
        QVERIFY(world.log.contains("✅ Verified: sing-box is not running"));
        QCOMPARE(world.lastStatus(), QStringLiteral("disconnected"));
        QVERIFY(world.standIn.running().empty());
        QVERIFY(!world.service._isRunning);
        QVERIFY(!world.service.pid);

        // The second start finds the program unpacked and writes a new file.
        world.log.clear();
        // The file is named by the millisecond: the next start waits for a new one.
        const auto millis = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::instance().now().time_since_epoch()).count();
        };
        const auto stoppedAt = millis();
        QVERIFY(QTest::qWaitFor([&] { return millis() != stoppedAt; }, 1000));
        QVERIFY(world.start());
        QVERIFY(!world.log.mentions("Extracting"));
        QCOMPARE(configFiles(world.standIn).size(), 2);
        QVERIFY(world.stop());
    }

    // sing-box exits before the start settled: a failed start, never "connected".
    void rejectedConfigurationIsAFailedStart()
    {
        ServiceWorld world;
        QVERIFY(!world.start(withOutboundType("nonsense")));
        QCOMPARE(world.statuses, QStringList({"connecting", "error"}));
        QVERIFY2(world.service.lastRefusal.startsWith(QStringLiteral("sing-box %1 refused the connection settings: decode config at ")
                                                          .arg(QStringLiteral(FAKE_SINGBOX_DEFAULT_VERSION))),
                 qPrintable(world.service.lastRefusal));
        // sing-box names the configuration file it could not decode.
        QVERIFY(std::any_of(world.log.lines().cbegin(), world.log.lines().cend(), [](const QString &line) {
            return line.startsWith(QStringLiteral("⚠️  FATAL[0000] decode config at /"))
                && line.endsWith(QStringLiteral(".json: outbounds[0]: unknown outbound type: nonsense"));
        }));
        QVERIFY(world.log.contains("🛑 sing-box exited with code: 1"));
        QVERIFY(!world.service._isRunning);
        QVERIFY(!world.service.process);
    }

    void startFailsBeforeAnyProcess_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("fileWritten");
        QTest::newRow("not JSON") << "{\"inbounds\": [" << "" << "❌ Invalid JSON: the text is not a JSON document" << false;
        QTest::newRow("not an object") << "[1, 2]" << "" << "❌ Invalid JSON: Root must be an object" << false;
        QTest::newRow("no inbounds") << "{\"outbounds\": []}" << "" << "❌ Missing required field: inbounds" << false;
        QTest::newRow("no outbounds") << "{\"inbounds\": []}" << "" << "❌ Missing required field: outbounds" << false;
        // The program is unpacked and its version read before the configuration is written.
        QTest::newRow("asset missing") << acceptedConfig() << "asset" << "❌ sing-box not found" << false;
        QTest::newRow("data folder unwritable") << acceptedConfig() << "data folder" << "❌ sing-box not found" << false;
        QTest::newRow("asset not a program") << acceptedConfig() << "not a program" << "❌ sing-box cannot be used: " << false;
        QTest::newRow("disk full while unpacking") << acceptedConfig() << "disk full" << "❌ sing-box not found" << false;
    }

    void startFailsBeforeAnyProcess()
    {
        QFETCH(QString, config);
        QFETCH(QString, breakage);
        QFETCH(QString, line);
        QFETCH(bool, fileWritten);
        ServiceWorld world;
        if (breakage == QLatin1String("asset"))
            QFile::remove(world.standIn.folder.filePath("assets/singbox/sing-box"));
        if (breakage == QLatin1String("not a program")) {
            QFile text(world.standIn.folder.filePath("assets/singbox/sing-box"));
            QVERIFY(text.remove());
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("this is no program\n");
        }
        if (breakage == QLatin1String("data folder")) {
            // A plain file where the data folder should be: nothing can be created in it.
            QFile blocker(world.standIn.folder.filePath("data-file"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            world.standIn.setVariable("DUVUZERO_DATA_DIR", blocker.fileName());
        }
        std::optional<FileSizeLimit> diskFull;
        if (breakage == QLatin1String("disk full")) {
            // Room for the configuration, not for the program.
            diskFull.emplace(64 * 1024);
            QVERIFY(diskFull->isSet());
        }
        QVERIFY(!world.start(config));
        diskFull.reset();
        QCOMPARE(world.statuses, QStringList({"connecting", "error"}));
        QVERIFY2(world.log.mentions(line), qPrintable(world.log.lines().join('\n')));
        QCOMPARE(!configFiles(world.standIn).isEmpty(), fileWritten);
        QVERIFY(!world.service._isRunning);
        QVERIFY(world.standIn.running().empty());
        if (breakage == QLatin1String("asset"))
            QVERIFY(world.log.contains("❌ Failed to extract from assets: asset singbox/sing-box not found"));
        if (breakage == QLatin1String("disk full")) {
            // No program cut short is left to be run, and never replaced, later.
            QVERIFY(world.log.mentions("❌ Failed to extract from assets: cannot write " + world.standIn.executable()));
            QVERIFY(!QFileInfo::exists(world.standIn.executable()));
        }
    }

    void exitOnItsOwnIsDisconnected_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("line");
        QTest::newRow("exits with code 3") << "700" << "3" << "🛑 sing-box exited with code: 3";
        QTest::newRow("exits with code 0") << "700" << "0" << "🛑 sing-box exited with code: 0";
    }

    // Inside the half second before "connected": a failed start.
    void exitAtOnceIsAFailedStart()
    {
        ServiceWorld world;
        world.standIn.setVariable("FAKE_SINGBOX_EXIT_AFTER_MS", "0");
        world.standIn.setVariable("FAKE_SINGBOX_EXIT_CODE", "0");
        QVERIFY(!world.start());
        QVERIFY(world.log.contains("🛑 sing-box exited with code: 0"));
        QCOMPARE(world.statuses, QStringList({"connecting", "error"}));
        // Its last line is an ERROR line: the reason told.
        QVERIFY2(world.service.lastRefusal.contains(QStringLiteral("refused the connection settings: exiting on request")),
                 qPrintable(world.service.lastRefusal));
        QVERIFY(!world.service._isRunning);
        QVERIFY(!world.service.pid);
    }

    void exitOnItsOwnIsDisconnected()
    {
        QFETCH(QString, after);
        QFETCH(QString, code);
        QFETCH(QString, line);
        ServiceWorld world;
        world.standIn.setVariable("FAKE_SINGBOX_EXIT_AFTER_MS", after);
        world.standIn.setVariable("FAKE_SINGBOX_EXIT_CODE", code);
        QVERIFY(world.start());
        QVERIFY(world.logSays(line));
        QCOMPARE(world.statuses, QStringList({"connecting", "connected+", "disconnected"}));
        QVERIFY(!world.service._isRunning);
        QVERIFY(!world.service.pid);
    }

    void crashIsDisconnected()
    {
        ServiceWorld world;
        QVERIFY(world.start());
        const qint64 pid = world.service.pid.value_or(0);
        QVERIFY(pid > 0);
        ::kill(static_cast<pid_t>(pid), SIGSEGV);
        QVERIFY(world.logSays("🛑 sing-box exited with code: -1"));
        QCOMPARE(world.lastStatus(), QStringLiteral("disconnected"));
        QVERIFY(!world.service._isRunning);
    }

    void outputOfAnyKindIsRelayedWithoutHanging_data()
    {
        QTest::addColumn<QByteArray>("knob");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line");
        QTest::newRow("invalid UTF-8") << QByteArray("FAKE_SINGBOX_GARBAGE_BYTES") << "300" << "❌ stdout error: output is not valid UTF-8";
        QTest::newRow("megabytes") << QByteArray("FAKE_SINGBOX_FLOOD_LINES") << "40000" << "📤 DEBUG[0000] flood 00039999 " + QString(80, 'x');
    }

    void outputOfAnyKindIsRelayedWithoutHanging()
    {
        QFETCH(QByteArray, knob);
        QFETCH(QString, value);
        QFETCH(QString, line);
        ServiceWorld world;
        world.standIn.setVariable(knob.constData(), value);
        QVERIFY(world.start());
        QVERIFY(SingboxStandIn::waitUntil([&] { return world.log.contains(line); }));
        QVERIFY(world.service.logs.size() <= 5000); // bounded between two trims
        QVERIFY(world.service._isRunning);
        QVERIFY(world.stop());
        QVERIFY(world.standIn.running().empty());
    }

    void missingPrivilegeIsToldOnlyForThatComplaint_data()
    {
        QTest::addColumn<QString>("complaint");
        QTest::addColumn<bool>("told");
        QTest::newRow("operation not permitted")
            << "start service: start inbound/tun[tun-in]: configure tun interface: operation not permitted" << true;
        QTest::newRow("other failure") << "start service: initialize DNS server: bad address" << false;
    }

    void missingPrivilegeIsToldOnlyForThatComplaint()
    {
        QFETCH(QString, complaint);
        QFETCH(bool, told);
        ServiceWorld world;
        int calls = 0;
        world.service.permissionDeniedCallback = [&] { ++calls; };
        world.standIn.setVariable("FAKE_SINGBOX_STDERR_TEXT", complaint);
        QVERIFY(!world.start());
        QCOMPARE(world.lastStatus(), QStringLiteral("error"));
        QCOMPARE(world.service.lastRefusalPermission, told);
        QVERIFY(world.log.contains("⚠️  FATAL[0000] " + complaint));
        QCOMPARE(calls, told ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestSingBoxService)
#include "test_sing_box_service.moc"
