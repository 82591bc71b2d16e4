#include "tunnel/openvpn_helper_process.h"

#include "core/async.h"
#include "panel/network.h"

#include <QCoroSignal>
#include <QProcess>

#include <memory>
#include <stdexcept>

namespace duvuzero {

namespace {

using ProcessPointer = std::shared_ptr<QProcess>;

constexpr int startLimitMs = 5000;

// The process is deleted by the event loop: the waiting coroutine resumes
// inside QProcess::finished.
ProcessPointer startProcess(const QString &program, const QStringList &arguments)
{
    ProcessPointer process(new QProcess, DeleteLater{});
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(startLimitMs))
        throw std::runtime_error("the helper could not be started: " + process->errorString().toStdString());
    return process;
}

QCoro::Task<bool> finished(ProcessPointer process)
{
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::finished);
    co_return true;
}

} // namespace

QCoro::Task<HelperRun> runHelper(QString program, QStringList arguments, Millis limit, QByteArray input)
{
    ProcessPointer process = startProcess(program, arguments);
    process->write(input);
    process->closeWriteChannel();
    const auto done = co_await withTimeout(finished(process), limit);
    if (!done) {
        process->kill();
        throw std::runtime_error("the helper did not finish in time");
    }
    if (process->exitStatus() != QProcess::NormalExit)
        throw std::runtime_error("the helper crashed");
    co_return HelperRun{process->exitCode(), process->readAllStandardOutput()};
}

} // namespace duvuzero
