#pragma once
// A program the service runs contained: the first process (PID 1) of a pid
// namespace of its own, so that when it ends, or is killed, the kernel ends
// every process left in that namespace, also one that made itself a session
// of its own and forked away. It can run as the tunnel user holding only the
// capabilities it needs. Its standard output and error come as one stream;
// its end is seen, and signals are sent, through a pidfd, never by a pid a
// new process may have taken over.
//
// Where a pid namespace is refused (a container that allows none), it runs
// the same way without one: ownPidNamespace() says so, and why.
#include "service/tunnel_account.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace duvuzero {

// What to run, and how.
struct ProgramLaunch {
    QString program;
    QStringList arguments;
    // The whole environment the program gets.
    QProcessEnvironment environment;
    // Its working folder; the service's own when empty.
    QString workingFolder;
    // Run as this account holding exactly `capabilities` (CAP_* numbers) in
    // its permitted, effective and ambient sets, so they survive the exec of
    // a program without file capabilities; as the service's own user when
    // there is none.
    std::optional<TunnelAccount> account;
    std::vector<int> capabilities;
};

class ContainedProcess : public QObject {
    Q_OBJECT

public:
    explicit ContainedProcess(QObject *parent = nullptr);
    // A process still running is killed, and waited for (bounded).
    ~ContainedProcess() override;

    // Starts it; false with `error` set when the program does not run (a
    // step of the child before it failed, or its exec), and then nothing of
    // it is left.
    bool start(const ProgramLaunch &launch, QString *error);

    // As the service sees it (not 1, as it sees itself).
    qint64 pid() const { return m_pid; }
    // Until it has ended and its exit is known.
    bool running() const { return m_pidfd >= 0; }
    bool ownPidNamespace() const { return m_sharedNamespaceReason.isEmpty(); }
    // Why the last start ran it without a pid namespace of its own.
    QString sharedNamespaceReason() const { return m_sharedNamespaceReason; }

    // Sends `signal` while it runs; false when it has already ended.
    bool sendSignal(int signal);

signals:
    // What it wrote, in order; all of it comes before finished().
    void output(const QByteArray &bytes);
    // Its exit code, or 128 + the signal that ended it.
    void finished(int exitCode);

private:
    void readOutput();
    void onEnded();
    void closeOutput();
    void forget();

    qint64 m_pid = 0;
    int m_pidfd = -1;
    int m_outputFd = -1;
    std::unique_ptr<QSocketNotifier> m_exitNotifier;
    std::unique_ptr<QSocketNotifier> m_outputNotifier;
    QString m_sharedNamespaceReason;
};

} // namespace duvuzero
