#pragma once
// Runs the OpenVPN helper directly (never through a shell): one command,
// waited for at most a given time, with a secret handed over on its standard
// input when the command needs one.
#include "core/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace duvuzero {

struct HelperRun {
    int exitCode = -1;
    QByteArray output;
};

// Writes `input` to the helper's standard input and closes it. Fails with
// std::runtime_error when the helper cannot start or does not finish within
// `limit` (it is then killed).
QCoro::Task<HelperRun> runHelper(QString program, QStringList arguments, Millis limit, QByteArray input = {});

} // namespace duvuzero
