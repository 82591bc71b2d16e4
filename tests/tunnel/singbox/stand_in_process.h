#pragma once
// The stand-in (tests/fixtures/fake-singbox) as a real child process of a
// test: one command on a configuration file of the test's own, with only the
// environment the test gives it, and what came of it.
//
// The test target defines FAKE_SINGBOX_EXECUTABLE and BUILDER_FIXTURES_DIR.
#include "core/json.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

namespace duvuzero::testing {

using Variables = QMap<QString, QString>;

struct StandInRun {
    // It printed its started line and was still up (then stopped with SIGTERM).
    bool running = false;
    int exitCode = -1;
    // The configuration file as the stand-in was given it.
    QString configPath;
    QString output;
    QString errors;

    QStringList errorLines() const { return errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // The first ERROR or FATAL line: what a refusal starts with.
    QString firstRefusal() const
    {
        for (const QString &line : errorLines())
            if (line.startsWith(QStringLiteral("ERROR[")) || line.startsWith(QStringLiteral("FATAL[")))
                return line;
        return {};
    }
    QStringList warnings() const { return errorLines().filter(QRegularExpression(QStringLiteral("^WARN\\["))); }
};

// `command` is "run" or "check"; other arguments replace the command line.
inline StandInRun runStandIn(const QString &config, const Variables &variables,
                             const QString &command = QStringLiteral("run"), const QStringList &arguments = {},
                             const QString &executable = QStringLiteral(FAKE_SINGBOX_EXECUTABLE))
{
    QTemporaryDir folder;
    StandInRun run;
    run.configPath = folder.filePath(QStringLiteral("config.json"));
    QFile file(run.configPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) != config.toUtf8().size())
        return run;
    file.close();
    QProcessEnvironment environment;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(executable, arguments.isEmpty() ? QStringList{command, QStringLiteral("-c"), run.configPath} : arguments);
    if (!process.waitForStarted(10000))
        return run;
    // Running means it printed its started line (its SIGTERM handler is in
    // place by then) and had not exited; a refusal exits before that line.
    QByteArray out;
    while (!out.contains("sing-box started") && process.waitForReadyRead(10000))
        out += process.readAllStandardOutput();
    run.running = out.contains("sing-box started") && process.state() == QProcess::Running;
    if (run.running)
        process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(10000);
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(out + process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline QString fixtureText(const QString &name)
{
    QFile file(QStringLiteral(BUILDER_FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline QString edited(const QString &text, const std::function<void(Json &)> &edit)
{
    Json config = parseOutsideJson(text.toUtf8());
    edit(config);
    return toQString(config.dump());
}

// The variables the client sets for sing-box 1.11 and 1.12.
inline Variables clientVariables()
{
    return {{QStringLiteral("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"), QStringLiteral("true")},
            {QStringLiteral("ENABLE_DEPRECATED_TUN_ADDRESS_X"), QStringLiteral("true")},
            {QStringLiteral("ENABLE_DEPRECATED_WIREGUARD_OUTBOUND"), QStringLiteral("true")}};
}

// A configuration every release from 1.10 on takes without a word: one
// mixed inbound, one direct outbound.
inline Json minimalConfig()
{
    return Json::parse(R"({
      "inbounds": [{"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 2080}],
      "outbounds": [{"type": "direct", "tag": "direct"}]
    })");
}

// `variables` with the stand-in playing `version`.
inline Variables playing(const QString &version, Variables variables = {})
{
    variables.insert(QStringLiteral("FAKE_SINGBOX_VERSION"), version);
    return variables;
}

} // namespace duvuzero::testing
