#pragma once
// Runs the OpenVPN helper directly (never through a shell): one command,
// waited for at most a given time, or started without waiting with a secret
// handed over on its standard input.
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

// Fails with std::runtime_error when the helper cannot start or does not
// finish within `limit` (it is then killed).
QCoro::Task<HelperRun> runHelper(QString program, QStringList arguments, Millis limit);

// Starts the helper and writes `input` to its standard input, then closes
// it; the run is neither waited for nor read. Throws std::runtime_error
// when the helper cannot start.
void launchHelper(const QString &program, const QStringList &arguments, const QByteArray &input);

} // namespace duvuzero
