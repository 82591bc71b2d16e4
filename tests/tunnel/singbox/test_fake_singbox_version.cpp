// The stand-in's own commands and knobs: `version` in sing-box's shape for
// the release it plays (chosen by a variable or by the file beside it), its
// bad answers on request, `check`, and member names it is told not to know.
#include "stand_in_process.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

// A copy of the stand-in in a folder of its own, with `knobs` in the file beside it.
struct StandInCopy {
    QTemporaryDir folder;
    QString executable = folder.filePath(QStringLiteral("sing-box"));

    explicit StandInCopy(const QByteArray &knobs)
    {
        QFile::copy(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), executable);
        QFile file(executable + QStringLiteral(".stand-in"));
        if (file.open(QIODevice::WriteOnly))
            file.write(knobs);
    }
};

StandInRun version(const Variables &variables, const QString &executable = QStringLiteral(FAKE_SINGBOX_EXECUTABLE))
{
    return runStandIn(QString(), variables, {}, {QStringLiteral("version")}, executable);
}

} // namespace

class TestFakeSingboxVersion : public QObject {
    Q_OBJECT

private slots:
    void versionIsTheReleaseItPlays_data()
    {
        QTest::addColumn<Variables>("variables");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("tags");
        // Unless told, it plays the build's default, tags and all.
        QTest::newRow("the default") << Variables() << "sing-box version " FAKE_SINGBOX_DEFAULT_VERSION
                                     << version(playing(QStringLiteral(FAKE_SINGBOX_DEFAULT_VERSION))).output.section(
                                            QLatin1Char('\n'), 3, 3);
        QTest::newRow("1.11") << playing("1.11.15") << "sing-box version 1.11.15"
                              << "Tags: with_gvisor,with_quic,with_dhcp,with_wireguard,with_utls,with_acme,"
                                 "with_clash_api";
        QTest::newRow("1.13") << playing("1.13.2") << "sing-box version 1.13.2"
                              << "Tags: with_gvisor,with_quic,with_dhcp,with_wireguard,with_utls,with_acme,"
                                 "with_clash_api,with_tailscale";
        QTest::newRow("1.15 builds lack gVisor")
            << playing("1.15.1") << "sing-box version 1.15.1"
            << "Tags: with_quic,with_dhcp,with_wireguard,with_utls,with_acme,with_clash_api,with_tailscale";
        QTest::newRow("a release candidate") << playing("1.14.0-rc.1") << "sing-box version 1.14.0-rc.1"
                                             << "Tags: with_gvisor,with_quic,with_dhcp,with_wireguard,with_utls,"
                                                "with_acme,with_clash_api,with_tailscale";
        QTest::newRow("tags of its own")
            << playing("1.12.3", {{"FAKE_SINGBOX_TAGS", "with_utls,with_gvisor"}}) << "sing-box version 1.12.3"
            << "Tags: with_utls,with_gvisor";
        QTest::newRow("no tags") << playing("1.13.2", {{"FAKE_SINGBOX_TAGS", "none"}}) << "sing-box version 1.13.2"
                                 << "Tags: ";
    }

    void versionIsTheReleaseItPlays()
    {
        QFETCH(Variables, variables);
        QFETCH(QString, first);
        QFETCH(QString, tags);
        const StandInRun run = version(variables);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.errors, QString());
        const QStringList lines = run.output.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 7); // six lines, the last one ended
        QCOMPARE(lines[0], first);
        QCOMPARE(lines[1], QString());
        QVERIFY2(QRegularExpression(QStringLiteral("^Environment: go1\\.\\d+\\.\\d+ linux/amd64$")).match(lines[2]).hasMatch(),
                 qPrintable(lines[2]));
        QCOMPARE(lines[3], tags);
        QVERIFY2(QRegularExpression(QStringLiteral("^Revision: [0-9a-f]{40}$")).match(lines[4]).hasMatch(),
                 qPrintable(lines[4]));
        QCOMPARE(lines[5], QStringLiteral("CGO: disabled"));
        QCOMPARE(lines[6], QString());
    }

    void theFileBesideTheExecutableChoosesTheRelease()
    {
        StandInCopy copy("# the release this copy plays\nFAKE_SINGBOX_VERSION = 1.13.2\nFAKE_SINGBOX_TAGS=with_utls\n");
        const StandInRun told = version({}, copy.executable);
        QCOMPARE(told.output.section(QLatin1Char('\n'), 0, 0), QStringLiteral("sing-box version 1.13.2"));
        QCOMPARE(told.output.section(QLatin1Char('\n'), 3, 3), QStringLiteral("Tags: with_utls"));
        // It decodes as that release too: 1.13 refuses the dns outbound.
        Json config = minimalConfig();
        config["outbounds"].push_back({{"type", "dns"}, {"tag", "dns-out"}});
        const StandInRun run = runStandIn(toQString(config.dump()), {}, QStringLiteral("run"), {}, copy.executable);
        QVERIFY(!run.running);
        QVERIFY2(run.firstRefusal().contains(QStringLiteral("outbounds[1]: dns outbound is deprecated")),
                 qPrintable(run.errors));
        // The environment still wins over the file.
        const StandInRun overridden = version(playing("1.12.3"), copy.executable);
        QCOMPARE(overridden.output.section(QLatin1Char('\n'), 0, 0), QStringLiteral("sing-box version 1.12.3"));
        // The stand-in the build made has no such file: it plays its default.
        QVERIFY(!QFile::exists(QStringLiteral(FAKE_SINGBOX_EXECUTABLE ".stand-in")));
    }

    void badAnswersToVersion_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("saysVersion");
        QTest::addColumn<bool>("printsNothing");
        QTest::newRow("garbage") << "garbage" << 0 << false << false;
        QTest::newRow("silent") << "silent" << 0 << false << true;
        QTest::newRow("fail") << "fail" << 2 << false << true;
        QTest::newRow("no knob") << "" << 0 << true << false;
    }

    void badAnswersToVersion()
    {
        QFETCH(QString, mode);
        QFETCH(int, exitCode);
        QFETCH(bool, saysVersion);
        QFETCH(bool, printsNothing);
        const StandInRun run = version(playing("1.13.2", {{"FAKE_SINGBOX_VERSION_MODE", mode}}));
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.output.startsWith(QStringLiteral("sing-box version ")), saysVersion);
        QCOMPARE(run.output.isEmpty(), printsNothing);
        QCOMPARE(run.errors.startsWith(QStringLiteral("FATAL[0000] ")), exitCode != 0);
    }

    void hangsOnVersionUntilKilled()
    {
        QProcess process;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("FAKE_SINGBOX_VERSION_MODE"), QStringLiteral("hang"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(FAKE_SINGBOX_EXECUTABLE), {QStringLiteral("version")});
        QVERIFY(process.waitForStarted(10000));
        // No answer within a second (a busy machine only makes that likelier).
        QVERIFY(!process.waitForFinished(1000));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        process.kill();
        QVERIFY(process.waitForFinished(10000));
    }

    void checkDecodesWithoutStarting_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errors");
        Json deprecated = minimalConfig();
        deprecated["outbounds"].push_back({{"type", "dns"}, {"tag", "dns-out"}});
        Json unknown = minimalConfig();
        unknown["outbounds"][0]["bogus"] = 1;
        QTest::newRow("accepted") << toQString(minimalConfig().dump()) << 0 << QString();
        QTest::newRow("accepted with a warning")
            << toQString(deprecated.dump()) << 0
            << "WARN[0000] legacy special outbounds is deprecated in sing-box 1.11.0 and will be removed in sing-box "
               "1.13.0, checkout documentation for migration: "
               "https://sing-box.sagernet.org/migration/#migrate-legacy-special-outbounds-to-rule-actions\n";
        QTest::newRow("refused") << toQString(unknown.dump()) << 1
                                 << "FATAL[0000] decode config at %1: outbounds[0].bogus: json: unknown field \"bogus\"\n";
    }

    void checkDecodesWithoutStarting()
    {
        QFETCH(QString, config);
        QFETCH(int, exitCode);
        QFETCH(QString, errors);
        const StandInRun run = runStandIn(config, {}, QStringLiteral("check"));
        QVERIFY(!run.running);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.output, QString());
        QCOMPARE(run.errors, errors.contains(QStringLiteral("%1")) ? errors.arg(run.configPath) : errors);
    }

    // A release newer than the stand-in's tables that dropped what it was told.
    void membersItIsToldNotToKnow()
    {
        Json config = minimalConfig();
        config["inbounds"].push_back(
            {{"type", "tun"}, {"tag", "tun-in"}, {"address", Json::array({"172.19.0.1/30"})}, {"stack", "system"}});
        const QString text = toQString(config.dump());
        QVERIFY(runStandIn(text, playing("1.15.1")).running);
        const StandInRun run = runStandIn(text, playing("1.15.1", {{"FAKE_SINGBOX_UNKNOWN_FIELDS", "store_rdrc,stack"}}));
        QVERIFY(!run.running);
        QCOMPARE(run.firstRefusal(),
                 QStringLiteral("FATAL[0000] decode config at %1: inbounds[1].stack: json: unknown field \"stack\"")
                     .arg(run.configPath));
    }
};

QTEST_GUILESS_MAIN(TestFakeSingboxVersion)
#include "test_fake_singbox_version.moc"
