// The stand-in itself: it accepts what our builder writes (with the three
// variables), and refuses what sing-box would refuse, with a FATAL line.
#include "support/singbox_stand_in.h"

#include <QProcess>
#include <QTest>

using namespace duvuzero;
using namespace duvuzero::testing;

namespace {

const QStringList allVariables{"ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS", "ENABLE_DEPRECATED_TUN_ADDRESS_X",
                               "ENABLE_DEPRECATED_WIREGUARD_OUTBOUND"};

QString fixture(const QString &name)
{
    QFile file(QStringLiteral(BUILDER_FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString edited(const QString &text, const std::function<void(Json &)> &edit)
{
    Json config = parseOutsideJson(text);
    edit(config);
    return toQString(config.dump());
}

struct Run {
    bool running = false;
    int exitCode = 0;
    QString errors;
};

// Starts the stand-in on `config` with `variables` set; running when it is
// still up after 300 ms (then it is stopped with SIGTERM).
Run runStandIn(const QString &config, const QStringList &variables, QStringList arguments = {})
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("config.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(config.toUtf8());
    file.close();
    QProcessEnvironment environment;
    for (const QString &name : variables)
        environment.insert(name, QStringLiteral("true"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(FAKE_SINGBOX_EXECUTABLE),
                  arguments.isEmpty() ? QStringList{QStringLiteral("run"), QStringLiteral("-c"), path} : arguments);
    process.waitForStarted();
    Run run;
    // Running means it printed its started line (its SIGTERM handler is in
    // place by then) and had not exited; a refusal exits before that line.
    QByteArray out;
    while (!out.contains("sing-box started") && process.waitForReadyRead(10000))
        out += process.readAllStandardOutput();
    run.running = out.contains("sing-box started") && process.state() == QProcess::Running;
    if (!run.running)
        process.waitForFinished(5000);
    if (run.running) {
        process.terminate();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitCode();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestFakeSingbox : public QObject {
    Q_OBJECT

private slots:
    void acceptsWhatTheBuilderWrites_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"vless_plain.json", "vless_residential_adblock.json", "vmess_plain.json",
                                 "vmess_residential.json", "wireguard_plain.json", "wireguard_adblock.json"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void acceptsWhatTheBuilderWrites()
    {
        QFETCH(QString, name);
        const QString config = fixture(name);
        QVERIFY(!config.isEmpty());
        const Run run = runStandIn(config, allVariables);
        QVERIFY2(run.running, qPrintable(run.errors));
        QCOMPARE(run.exitCode, 0); // a clean stop on SIGTERM
    }

    void refusesWhatSingBoxWouldRefuse_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("complaint");
        const QString vless = fixture("vless_plain.json");
        const QString wireguard = fixture("wireguard_plain.json");
        QTest::newRow("special outbounds without their variable")
            << vless << QStringList{"ENABLE_DEPRECATED_TUN_ADDRESS_X"} << "ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS=true";
        QTest::newRow("WireGuard outbound without its variable")
            << wireguard << QStringList{"ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"} << "ENABLE_DEPRECATED_WIREGUARD_OUTBOUND=true";
        QTest::newRow("legacy tun address without its variable")
            << edited(vless, [](Json &c) { c["inbounds"][0]["inet4_address"] = "172.19.0.1/30"; })
            << QStringList{"ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"} << "ENABLE_DEPRECATED_TUN_ADDRESS_X=true";
        QTest::newRow("unknown inbound type")
            << edited(vless, [](Json &c) { c["inbounds"][1]["type"] = "teleport"; }) << allVariables
            << "parse inbounds[1]: unknown inbound type: teleport";
        QTest::newRow("route names a missing outbound")
            << edited(vless, [](Json &c) { c["route"]["final"] = "nowhere"; }) << allVariables
            << "route final: outbound not found: nowhere";
        QTest::newRow("selector names a missing outbound")
            << edited(fixture("vless_residential.json"), [](Json &c) { c["outbounds"][0]["outbounds"][1] = "gone"; })
            << allVariables << "outbound not found: gone";
        QTest::newRow("port out of range")
            << edited(vless, [](Json &c) { c["outbounds"][0]["server_port"] = 70000; }) << allVariables
            << "invalid port 70000";
        QTest::newRow("not an object") << "[]" << allVariables << "decode config: expected object";
        QTest::newRow("not JSON") << "{" << allVariables << "decode config: invalid JSON";
    }

    void refusesWhatSingBoxWouldRefuse()
    {
        QFETCH(QString, config);
        QFETCH(QStringList, variables);
        QFETCH(QString, complaint);
        const Run run = runStandIn(config, variables);
        QVERIFY(!run.running);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.startsWith(QStringLiteral("FATAL[")), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(complaint), qPrintable(run.errors));
    }

    void refusesAnotherCommandLine()
    {
        const Run run = runStandIn(QString(), {}, {QStringLiteral("check"), QStringLiteral("-c")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.errors.contains(QStringLiteral("usage: sing-box run -c FILE")));
    }
};

QTEST_GUILESS_MAIN(TestFakeSingbox)
#include "test_fake_singbox.moc"
