// The service's side of a contained program: its clone, its output, its end.
#include "service/contained_process.h"

#include "service/contained_child.h"
#include "service/pidfd.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace duvuzero {

namespace {

// How long the end of a killed program is waited for when the service lets
// go of it.
constexpr int killedEndMs = 5000;
// Output read at one go, so a flood still lets the service answer between.
constexpr qsizetype outputChunk = 64 * 1024;
constexpr int maxChunksAtOnce = 16;
constexpr int maxRoundsAtEnd = 64;
// The exit code of a child whose end another reaped.
constexpr int unknownExit = 255;

// A file descriptor closed when it goes out of scope, unless released.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Moved above the three standard descriptors, which the child replaces.
    bool liftAboveStandard()
    {
        if (m_fd < 0 || m_fd > STDERR_FILENO)
            return m_fd >= 0;
        const int lifted = ::fcntl(m_fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        reset(lifted);
        return lifted >= 0;
    }

private:
    int m_fd = -1;
};

bool makePipe(Fd &readEnd, Fd &writeEnd)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
    return readEnd.liftAboveStandard() && writeEnd.liftAboveStandard();
}

QString stepFailure(const char *what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

// A child process (like fork) with `namespaces` added, its pidfd in `pidfd`;
// 0 in the child. clone(2) stands in where clone3 is refused as a whole:
// seccomp cannot read clone3's flags, so filters that restrict namespaces
// (systemd's RestrictNamespaces=) answer it with ENOSYS, and judge clone's
// flags instead.
long cloneChild(unsigned long namespaces, int *pidfd)
{
    clone_args args{};
    args.flags = CLONE_PIDFD | namespaces;
    args.pidfd = reinterpret_cast<quintptr>(pidfd);
    args.exit_signal = SIGCHLD;
    long pid = ::syscall(SYS_clone3, &args, sizeof args);
    if (pid < 0 && errno == ENOSYS) {
        const unsigned long flags = CLONE_PIDFD | namespaces | SIGCHLD;
        // No new stack: the child goes on in its copy of this one, as after
        // fork. The pidfd comes where the parent's thread id would.
#if defined(__s390__)
        pid = ::syscall(SYS_clone, nullptr, flags, pidfd, nullptr, 0);
#else
        pid = ::syscall(SYS_clone, flags, nullptr, pidfd, nullptr, 0);
#endif
    }
    return pid;
}

// Reaps the child of `pidfd`, waiting at most `limitMs` for its end (-1:
// as long as it takes): its exit code, 128 + the signal that ended it, or
// none while it runs.
std::optional<int> reap(int pidfd, int limitMs)
{
    pollfd ended{pidfd, POLLIN, 0};
    if (limitMs >= 0) {
        int ready;
        do
            ready = ::poll(&ended, 1, limitMs);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return std::nullopt;
    }
    siginfo_t info{};
    int result;
    do
        result = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                          WEXITED | (limitMs >= 0 ? WNOHANG : 0));
    while (result < 0 && errno == EINTR);
    // Reaped by another (a waitpid(-1) somewhere): ended, how is not known.
    if (result != 0)
        return unknownExit;
    if (info.si_pid == 0)
        return std::nullopt;
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

} // namespace

ContainedProcess::ContainedProcess(QObject *parent)
    : QObject(parent)
{
}

ContainedProcess::~ContainedProcess()
{
    // The service never leaves a program it can no longer see; with it goes
    // all of its pid namespace.
    if (running()) {
        signalPidfd(m_pidfd, SIGKILL);
        reap(m_pidfd, killedEndMs);
    }
    closeOutput();
    forget();
}

bool ContainedProcess::start(const ProgramLaunch &launch, QString *error)
{
    if (running()) {
        *error = QStringLiteral("it runs already");
        return false;
    }
    m_sharedNamespaceReason.clear();

    // Everything the child needs, made before the clone.
    const QByteArray program = QFile::encodeName(launch.program);
    const QByteArray folder = QFile::encodeName(launch.workingFolder);
    QList<QByteArray> argumentBytes{program};
    for (const QString &argument : launch.arguments)
        argumentBytes << argument.toLocal8Bit();
    QList<QByteArray> environmentBytes;
    for (const QString &entry : launch.environment.toStringList())
        environmentBytes << entry.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (QByteArray &entry : environmentBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    contained::ChildPlan plan;
    plan.program = program.constData();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.folder = folder.constData();
    if (launch.account) {
        plan.switchUser = true;
        plan.uid = launch.account->uid;
        plan.gid = launch.account->gid;
        for (int capability : launch.capabilities) {
            const unsigned bit = 1u << (capability % 32);
            plan.capabilities[capability / 32].permitted |= bit;
            plan.capabilities[capability / 32].effective |= bit;
            plan.capabilities[capability / 32].inheritable |= bit;
        }
        plan.ambient = launch.capabilities.data();
        plan.ambientCount = static_cast<int>(launch.capabilities.size());
    }

    Fd outputRead, outputWrite, reportRead, reportWrite, lifelineRead, lifelineWrite;
    Fd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!makePipe(outputRead, outputWrite) || !makePipe(reportRead, reportWrite)
        || !makePipe(lifelineRead, lifelineWrite) || !input.liftAboveStandard()) {
        *error = stepFailure("cannot make the program's pipes", errno);
        return false;
    }
    ::fcntl(outputRead.get(), F_SETFL, O_NONBLOCK);
    plan.input = input.get();
    plan.output = outputWrite.get();
    plan.report = reportWrite.get();
    plan.lifeline = lifelineRead.get();
    plan.lifelineOfService = lifelineWrite.get();

    // No signal handler of the service may run in the child before it has
    // reset them.
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    int pidfd = -1;
    long pid = cloneChild(CLONE_NEWPID, &pidfd);
    if (pid < 0 && (errno == EPERM || errno == EINVAL)) {
        m_sharedNamespaceReason = stepFailure("a pid namespace is refused", errno);
        pid = cloneChild(0, &pidfd);
    }
    if (pid == 0)
        contained::runChild(plan);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        *error = stepFailure("cannot start a process", cloneError);
        return false;
    }
    Fd process(pidfd);
    input.reset();
    outputWrite.reset();
    reportWrite.reset();
    lifelineRead.reset();

    // The report closes at the exec, or brings the step that failed.
    contained::Failure failure;
    ssize_t got;
    do
        got = ::read(reportRead.get(), &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    lifelineWrite.reset();
    if (got != 0) {
        reap(process.get(), -1);
        *error = got == sizeof failure ? contained::describe(failure, launch.program, launch.workingFolder)
                                       : QStringLiteral("the program's start could not be followed");
        return false;
    }

    m_pid = pid;
    m_pidfd = process.release();
    m_outputFd = outputRead.release();
    m_exitNotifier = std::make_unique<QSocketNotifier>(m_pidfd, QSocketNotifier::Read);
    connect(m_exitNotifier.get(), &QSocketNotifier::activated, this, &ContainedProcess::onEnded);
    m_outputNotifier = std::make_unique<QSocketNotifier>(m_outputFd, QSocketNotifier::Read);
    connect(m_outputNotifier.get(), &QSocketNotifier::activated, this, &ContainedProcess::readOutput);
    return true;
}

bool ContainedProcess::sendSignal(int signal)
{
    return running() && signalPidfd(m_pidfd, signal);
}

void ContainedProcess::readOutput()
{
    QByteArray read;
    for (int chunk = 0; chunk < maxChunksAtOnce && m_outputFd >= 0; ++chunk) {
        const qsizetype had = read.size();
        read.resize(had + outputChunk);
        const ssize_t got = ::read(m_outputFd, read.data() + had, outputChunk);
        const int error = errno;
        read.resize(had + std::max<ssize_t>(got, 0));
        if (got < 0 && error == EINTR)
            continue;
        // Every writer has gone, or the pipe failed: nothing more comes.
        if (got == 0 || (got < 0 && error != EAGAIN))
            closeOutput();
        if (got <= 0)
            break;
    }
    if (!read.isEmpty())
        emit output(read);
}

void ContainedProcess::onEnded()
{
    const std::optional<int> exitCode = reap(m_pidfd, 0);
    if (!exitCode)
        return;
    // What it wrote before its end is in the pipe: all of it comes first.
    // A process outside its namespace (when it has none) may keep the pipe
    // open and write on: only what is there now is read.
    QPointer<ContainedProcess> alive(this);
    for (int round = 0; round < maxRoundsAtEnd && alive && m_outputFd >= 0; ++round) {
        pollfd ready{m_outputFd, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0)
            break;
        readOutput();
    }
    if (!alive)
        return;
    closeOutput();
    forget();
    emit finished(*exitCode);
}

void ContainedProcess::closeOutput()
{
    m_outputNotifier.reset();
    if (m_outputFd >= 0)
        ::close(m_outputFd);
    m_outputFd = -1;
}

void ContainedProcess::forget()
{
    m_exitNotifier.reset();
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
}

} // namespace duvuzero
