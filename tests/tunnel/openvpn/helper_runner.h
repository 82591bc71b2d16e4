#pragma once
// Runs the built OpenVPN helper for a test (its test build, which takes the
// QIMOVPN_* variables): one command, its JSON answer parsed.
#include "core/json.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

namespace duvuzero::testing {

struct HelperAnswer {
    int exitCode = -1;
    QByteArray output;
    Json json;
};

inline QString helperProgram()
{
    return QStringLiteral(QIMOVPN_PATH);
}

inline HelperAnswer runHelperProgram(const QString &program, const QStringList &arguments,
                                     const QProcessEnvironment &environment, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    HelperAnswer answer;
    answer.exitCode = process.exitCode();
    answer.output = process.readAllStandardOutput();
    answer.json = parseOutsideJson(answer.output);
    return answer;
}

inline HelperAnswer runQimOvpn(const QStringList &arguments, const QProcessEnvironment &environment,
                               const QByteArray &input = {})
{
    return runHelperProgram(helperProgram(), arguments, environment, input);
}

// A string member's text; empty for anything else.
inline QString text(const Json &value)
{
    return value.is_string() ? toQString(value.get<std::string>()) : QString();
}

} // namespace duvuzero::testing
