// One tunnel program of the service: output, exit and stop.
#include "service/tunnel_program.h"

#include "core/async.h"

#include <QCoroSignal>
#include <QFileInfo>

#include <signal.h>

namespace duvuzero {

namespace {

// A "line" without a line feed is cut at this length.
constexpr qsizetype maxLineLength = 64 * 1024;

} // namespace

TunnelProgram::TunnelProgram(QObject *parent)
    : QObject(parent)
{
    connect(&m_process, &ContainedProcess::output, this, [this](const QByteArray &bytes) { readOutput(bytes, false); });
    connect(&m_process, &ContainedProcess::finished, this, [this](int code) {
        readOutput({}, true);
        m_exitCode = code;
        emit exited(code);
    });
}

// The contained process kills what still runs when it goes.
TunnelProgram::~TunnelProgram() = default;

bool TunnelProgram::start(const ProgramLaunch &launch, QString *error)
{
    if (!m_process.start(launch, error))
        return false;
    m_pid = m_process.pid();
    if (!m_process.ownPidNamespace())
        note(QStringLiteral("%1 runs without a pid namespace of its own (%2): what it leaves running is stopped "
                            "when it ends")
                 .arg(QFileInfo(launch.program).fileName(), m_process.sharedNamespaceReason()));
    return true;
}

void TunnelProgram::readOutput(const QByteArray &bytes, bool flush)
{
    m_partial += m_decoder.decode(bytes);
    QStringList added;
    qsizetype end;
    while ((end = m_partial.indexOf(QLatin1Char('\n'))) >= 0 || m_partial.size() > maxLineLength) {
        const qsizetype cut = end >= 0 ? std::min(end, maxLineLength) : maxLineLength;
        added << m_partial.left(cut);
        m_partial.remove(0, end >= 0 && end <= maxLineLength ? cut + 1 : cut);
    }
    if (flush && !m_partial.isEmpty()) {
        added << m_partial;
        m_partial.clear();
    }
    addLines(added);
}

void TunnelProgram::note(const QString &line)
{
    addLines({QStringLiteral("duvuzero-service: ") + line});
}

void TunnelProgram::addLines(const QStringList &added)
{
    if (added.isEmpty())
        return;
    m_lines += added;
    m_lastLine += added.size();
    if (m_lines.size() > keptLines)
        m_lines.remove(0, m_lines.size() - keptLines);
    emit linesAdded(added);
}

QStringList TunnelProgram::linesAfter(qint64 after, qint64 *last) const
{
    *last = m_lastLine;
    const qint64 firstKept = m_lastLine - m_lines.size() + 1;
    const qint64 from = std::max(after + 1, firstKept);
    return from > m_lastLine ? QStringList() : m_lines.mid(from - firstKept);
}

QCoro::Task<> TunnelProgram::stop()
{
    if (!running())
        co_return;
    m_process.sendSignal(SIGTERM);
    const bool ended = co_await m_lifetime.guard(withTimeout(untilExited(), Millis(stopGraceMs)));
    if (!ended) {
        m_process.sendSignal(SIGKILL);
        co_await m_lifetime.guard(withTimeout(untilExited(), Millis(stopGraceMs)));
    }
}

QCoro::Task<> TunnelProgram::untilExited()
{
    if (running())
        co_await qCoro(this, &TunnelProgram::exited);
}

} // namespace duvuzero
