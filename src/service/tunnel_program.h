#pragma once
// One tunnel program the service runs, contained (contained_process.h): its
// output kept as numbered lines (the newest keptLines), its exit, and a stop
// that ends it, and with it all it started, for sure.
#include "core/lifetime.h"
#include "service/contained_process.h"

#include <QCoroTask>
#include <QObject>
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

    // Starts `launch`; false with `error` set when it could not start. A
    // start without a pid namespace of its own says so in the output.
    bool start(const ProgramLaunch &launch, QString *error);

    // As the service sees it.
    qint64 pid() const { return m_pid; }
    bool running() const { return m_process.running(); }
    bool ownPidNamespace() const { return m_process.ownPidNamespace(); }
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
    void readOutput(const QByteArray &bytes, bool flush);
    void addLines(const QStringList &added);
    QCoro::Task<> untilExited();

    ContainedProcess m_process;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_partial;
    QStringList m_lines;
    qint64 m_lastLine = 0;
    qint64 m_pid = 0;
    std::optional<int> m_exitCode;
    Lifetime m_lifetime;
};

} // namespace duvuzero
