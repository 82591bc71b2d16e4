// The stand-in playing 1.11, the release our builder writes for: it accepts
// what the builder writes (with the client's variables), refuses what
// sing-box 1.11 would refuse with sing-box's own lines, and refuses an
// unknown member anywhere with its JSON path.
#include "stand_in_process.h"

#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

StandInRun runAs111(const QString &config, const Variables &variables)
{
    return runStandIn(config, playing(QStringLiteral("1.11.15"), variables));
}

} // namespace

class TestFakeSingbox : public QObject {
    Q_OBJECT

    const QStringList documents{"vless_plain.json", "vless_adblock.json", "vless_residential.json",
                                "vless_residential_adblock.json", "vmess_plain.json", "vmess_adblock.json",
                                "vmess_residential.json", "vmess_residential_adblock.json", "wireguard_plain.json",
                                "wireguard_adblock.json"};

private slots:
    void acceptsWhatTheBuilderWrites_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : documents)
            QTest::newRow(qPrintable(name)) << name;
    }

    void acceptsWhatTheBuilderWrites()
    {
        QFETCH(QString, name);
        const QString config = fixtureText(name);
        QVERIFY(!config.isEmpty());
        const StandInRun run = runAs111(config, clientVariables());
        QVERIFY2(run.running, qPrintable(run.errors));
        QCOMPARE(run.exitCode, 0); // a clean stop on SIGTERM
        QCOMPARE(run.firstRefusal(), QString());
    }

    // `refusal`: the lines from the first ERROR or FATAL one on; "%1" is the configuration file.
    void refusesWhatSingBoxWouldRefuse_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<QStringList>("refusal");
        const QString vless = fixtureText("vless_plain.json");
        QTest::newRow("legacy tun address without its variable")
            << edited(vless, [](Json &c) { c["inbounds"][0]["inet4_address"] = "172.19.0.1/30"; }) << Variables()
            << QStringList{"ERROR[0000] legacy tun address fields is deprecated in sing-box 1.10.0 and will be "
                           "removed in sing-box 1.12.0, checkout documentation for migration: "
                           "https://sing-box.sagernet.org/migration/#tun-address-fields-are-merged",
                           "FATAL[0000] to continuing using this feature, set environment variable "
                           "ENABLE_DEPRECATED_TUN_ADDRESS_X=true"};
        QTest::newRow("unknown inbound type")
            << edited(vless, [](Json &c) { c["inbounds"][1]["type"] = "teleport"; }) << clientVariables()
            << QStringList{"FATAL[0000] decode config at %1: inbounds[1]: unknown inbound type: teleport"};
        QTest::newRow("unknown transport type")
            << edited(fixtureText("vmess_plain.json"), [](Json &c) { c["outbounds"][0]["transport"]["type"] = "wss"; })
            << clientVariables()
            << QStringList{"FATAL[0000] decode config at %1: outbounds[0].transport: unknown transport type: wss"};
        QTest::newRow("route names a missing outbound")
            << edited(vless, [](Json &c) { c["route"]["final"] = "nowhere"; }) << clientVariables()
            << QStringList{"FATAL[0000] create service: route final: outbound not found: nowhere"};
        QTest::newRow("selector names a missing outbound")
            << edited(fixtureText("vless_residential.json"), [](Json &c) { c["outbounds"][0]["outbounds"][1] = "gone"; })
            << clientVariables()
            << QStringList{"FATAL[0000] create service: initialize outbound[proxy]: outbound not found: gone"};
        QTest::newRow("two outbounds of one tag")
            << edited(vless, [](Json &c) { c["outbounds"][3]["tag"] = "direct"; }) << clientVariables()
            << QStringList{"FATAL[0000] create service: initialize outbound[3]: duplicate outbound/endpoint tag: direct"};
        QTest::newRow("port out of range")
            << edited(vless, [](Json &c) { c["outbounds"][0]["server_port"] = 70000; }) << clientVariables()
            << QStringList{"FATAL[0000] decode config at %1: outbounds[0].server_port: json: cannot unmarshal "
                           "number 70000 into Go value of type uint16"};
        QTest::newRow("not an object")
            << "[]" << clientVariables()
            << QStringList{"FATAL[0000] decode config at %1: json: cannot unmarshal array into Go value of type "
                           "option._Options"};
        QTest::newRow("not JSON") << "{" << clientVariables()
                                  << QStringList{"FATAL[0000] decode config at %1: invalid JSON"};
    }

    void refusesWhatSingBoxWouldRefuse()
    {
        QFETCH(QString, config);
        QFETCH(Variables, variables);
        QFETCH(QStringList, refusal);
        const StandInRun run = runAs111(config, variables);
        QVERIFY(!run.running);
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.errorLines();
        const qsizetype first = lines.indexOf(run.firstRefusal());
        QVERIFY2(first >= 0, qPrintable(run.errors));
        QStringList expected;
        for (const QString &line : refusal)
            expected << (line.contains(QStringLiteral("%1")) ? line.arg(run.configPath) : line);
        QCOMPARE(lines.mid(first), expected);
    }

    // An unknown member added to the object at `pointer` of `name`.
    void unknownMemberIsRefusedWithItsPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("path");
        const QList<std::array<const char *, 3>> rows{
            {"vless_plain.json", "", "bogus"},
            {"vless_plain.json", "/log", "log.bogus"},
            {"vless_plain.json", "/dns", "dns.bogus"},
            {"vless_plain.json", "/dns/servers/1", "dns.servers[1].bogus"},
            {"vless_plain.json", "/dns/rules/0", "dns.rules[0].bogus"},
            {"vless_plain.json", "/inbounds/0", "inbounds[0].bogus"},
            {"vless_plain.json", "/inbounds/0/platform/http_proxy", "inbounds[0].platform.http_proxy.bogus"},
            {"vless_plain.json", "/inbounds/1", "inbounds[1].bogus"},
            {"vless_plain.json", "/outbounds/0", "outbounds[0].bogus"},
            {"vless_plain.json", "/outbounds/0/tls", "outbounds[0].tls.bogus"},
            {"vless_plain.json", "/outbounds/0/tls/reality", "outbounds[0].tls.reality.bogus"},
            {"vless_plain.json", "/outbounds/0/tls/utls", "outbounds[0].tls.utls.bogus"},
            {"vless_plain.json", "/outbounds/1", "outbounds[1].bogus"},
            {"vless_plain.json", "/route", "route.bogus"},
            {"vless_plain.json", "/route/rules/1", "route.rules[1].bogus"},
            {"vless_adblock.json", "/route/rule_set/0", "route.rule_set[0].bogus"},
            {"vless_plain.json", "/experimental/cache_file", "experimental.cache_file.bogus"},
            {"vmess_plain.json", "/outbounds/0/transport", "outbounds[0].transport.bogus"},
            {"vless_residential.json", "/outbounds/1", "outbounds[1].bogus"},
            {"wireguard_plain.json", "/outbounds/0", "outbounds[0].bogus"},
        };
        for (const auto &[name, pointer, path] : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(name, path)))
                << QString::fromLatin1(name) << QString::fromLatin1(pointer) << QString::fromLatin1(path);
    }

    void unknownMemberIsRefusedWithItsPath()
    {
        QFETCH(QString, name);
        QFETCH(QString, pointer);
        QFETCH(QString, path);
        const QString config = edited(fixtureText(name), [&](Json &c) {
            c[Json::json_pointer(pointer.toStdString())]["bogus"] = true;
        });
        const StandInRun run = runAs111(config, clientVariables());
        QVERIFY(!run.running);
        QCOMPARE(run.exitCode, 1);
        // Decoding ends at the first problem, before any warning.
        QCOMPARE(run.errorLines(), QStringList{QStringLiteral("FATAL[0000] decode config at %1: %2: json: unknown "
                                                              "field \"bogus\"")
                                                   .arg(run.configPath, path)});
    }

    // sing-box's global flags go before or after the command, in any order.
    void acceptsSingBoxCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("run -c") << QStringList{"run", "-c", "%1"};
        QTest::newRow("run --disable-color -c") << QStringList{"run", "--disable-color", "-c", "%1"};
        QTest::newRow("run -c --disable-color") << QStringList{"run", "-c", "%1", "--disable-color"};
        QTest::newRow("flags first") << QStringList{"--disable-color", "-c", "%1", "run"};
        QTest::newRow("--config") << QStringList{"run", "--config", "%1"};
        QTest::newRow("--config=") << QStringList{"run", "--config=%1", "--disable-color"};
        QTest::newRow("-cFILE") << QStringList{"run", "-c%1"};
    }

    void acceptsSingBoxCommandLines()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("config.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(toQString(minimalConfig().dump()).toUtf8());
        file.close();
        for (QString &argument : arguments)
            argument.replace(QStringLiteral("%1"), path);
        const StandInRun run = runStandIn(QString(), playing(QStringLiteral("1.14.0")), {}, arguments);
        QVERIFY2(run.running, qPrintable(run.errors));
        QCOMPARE(run.exitCode, 0);
    }

    void refusesUnknownFlags_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown flag") << QStringList{"run", "--colour", "-c", "x"} << "unknown flag: --colour";
        QTest::newRow("no command") << QStringList{"--disable-color", "-c", "x"} << "usage: sing-box run -c FILE";
        QTest::newRow("two commands") << QStringList{"run", "check", "-c", "x"} << "unknown command \"check\"";
        QTest::newRow("no file") << QStringList{"run", "--disable-color"} << "one configuration";
    }

    void refusesUnknownFlags()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        const StandInRun run = runStandIn(QString(), {}, {}, arguments);
        QVERIFY(!run.running);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.firstRefusal().contains(reason), qPrintable(run.errors));
    }

    void refusesAnotherCommandLine()
    {
        const StandInRun run = runStandIn(QString(), {}, {}, {QStringLiteral("check"), QStringLiteral("-c")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(QStringLiteral("flag needs an argument: -c")), qPrintable(run.errors));
    }
};

QTEST_GUILESS_MAIN(TestFakeSingbox)
#include "test_fake_singbox.moc"
