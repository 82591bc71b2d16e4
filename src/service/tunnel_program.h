#pragma once
// One tunnel program the service runs: its output kept as numbered lines
// (the newest keptLines), its exit, and a stop that ends it for sure.
#include "core/lifetime.h"

#include <QCoroTask>
#include <QObject>
#include <QProcess>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace duvuzero {

class TunnelProgram : public QObject {
    Q_OBJECT

public:
    static constexpr int keptLines = 500;
    // How long a stop waits after SIGTERM before SIGKILL.
    static constexpr int stopGraceMs = 5000;

    explicit TunnelProgram(QObject *parent = nullptr);
    ~TunnelProgram() override;

    // The process to set up (program, arguments, environment, user) and start.
    QProcess &process() { return m_process; }
    // Starts it; false with `error` set when it could not start.
    bool start(QString *error);

    qint64 pid() const { return m_pid; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    std::optional<int> exitCode() const { return m_exitCode; }

    // The kept lines numbered after `after`, and the number of the last line.
    QStringList linesAfter(qint64 after, qint64 *last) const;
    // Adds a line of the service's own (what it did for the tunnel) among
    // the program's, marked as the service's.
    void note(const QString &line);

    // SIGTERM, then SIGKILL after the grace time; ends when it has exited.
    QCoro::Task<> stop();

signals:
    void linesAdded(const QStringList &lines);
    void exited(int exitCode);

private:
    void readOutput(bool flush);
    void addLines(const QStringList &added);
    QCoro::Task<> untilExited();

    QProcess m_process;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_partial;
    QStringList m_lines;
    qint64 m_lastLine = 0;
    qint64 m_pid = 0;
    std::optional<int> m_exitCode;
    Lifetime m_lifetime;
};

} // namespace duvuzero
