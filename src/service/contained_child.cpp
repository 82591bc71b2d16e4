// The steps of a contained child from the clone to the exec of its program.
#include "service/contained_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace duvuzero::contained {

namespace {

[[noreturn]] void fail(const ChildPlan &plan, Step step)
{
    const Failure failure{static_cast<int>(step), errno};
    [[maybe_unused]] const ssize_t written = ::write(plan.report, &failure, sizeof failure);
    ::_exit(127);
}

// The service's handlers (its stop signals write to its own socket) must
// not run in the child; the signals blocked across the clone stay blocked
// until just before the exec.
void resetSignalHandlers()
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &fallback, nullptr); // libc's own signals refuse: no matter
    }
}

// The tunnel user's identity: its own uid and gid, no other groups, and of
// root's capabilities only those the tunnel needs. The raw system calls
// change the calling thread alone, which is all the child has; libc's
// wrappers would try to reach the service's other threads, copied here as
// mere memory.
void switchUser(const ChildPlan &plan)
{
    if (::syscall(SYS_setgroups, 0, nullptr) != 0)
        fail(plan, Step::setgroups);
    if (::syscall(SYS_setresgid, plan.gid, plan.gid, plan.gid) != 0)
        fail(plan, Step::setresgid);
    // Keep the permitted set across the change of uid; trimmed below.
    if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0)
        fail(plan, Step::keepcaps);
    if (::syscall(SYS_setresuid, plan.uid, plan.uid, plan.uid) != 0)
        fail(plan, Step::setresuid);
}

void keepCapabilities(const ChildPlan &plan)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
    std::memcpy(data, plan.capabilities, sizeof data);
    if (::syscall(SYS_capset, &header, data) != 0)
        fail(plan, Step::capset);
    // Ambient capabilities are what a program of another user keeps across exec.
    for (int i = 0; i < plan.ambientCount; ++i) {
        if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, plan.ambient[i], 0, 0) != 0)
            fail(plan, Step::ambient);
    }
}

} // namespace

void runChild(const ChildPlan &plan)
{
    resetSignalHandlers();
    ::close(plan.lifelineOfService);
    if (plan.switchUser)
        switchUser(plan);
    // The program ends with the service, also when the service is killed;
    // set after the change of uid, which clears it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        fail(plan, Step::pdeathsig);
    // The service may have died before that. Its parent is outside its pid
    // namespace (getppid() says 0), so the lifeline tells: once no one holds
    // its write end, it hangs up.
    pollfd lifeline{plan.lifeline, POLLIN, 0};
    if (::poll(&lifeline, 1, 0) != 0)
        fail(plan, Step::serviceGone);
    if (plan.switchUser)
        keepCapabilities(plan);
    // No set-uid program may give it more than that.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        fail(plan, Step::noNewPrivs);
    ::umask(077);
    if (plan.folder && *plan.folder && ::chdir(plan.folder) != 0)
        fail(plan, Step::chdir);
    if (::dup2(plan.input, STDIN_FILENO) < 0 || ::dup2(plan.output, STDOUT_FILENO) < 0
        || ::dup2(plan.output, STDERR_FILENO) < 0)
        fail(plan, Step::standardFiles);
    // Nothing of the service's reaches the program but the three; the
    // report closes at the exec (it was opened close-on-exec).
    if ((plan.report > 3 && ::close_range(3, plan.report - 1, 0) != 0)
        || ::close_range(plan.report + 1, ~0U, 0) != 0)
        fail(plan, Step::closeFiles);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.program, plan.argv, plan.envp);
    fail(plan, Step::exec);
}

QString describe(const Failure &failure, const QString &program, const QString &folder)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(failure.error));
    const auto switching = [&](const char *step) {
        return QStringLiteral("cannot switch to the tunnel user (%1): %2").arg(QLatin1String(step), reason);
    };
    switch (static_cast<Step>(failure.step)) {
    case Step::setgroups:
        return switching("setgroups");
    case Step::setresgid:
        return switching("setresgid");
    case Step::keepcaps:
        return switching("keepcaps");
    case Step::setresuid:
        return switching("setresuid");
    case Step::capset:
        return switching("capset");
    case Step::ambient:
        return switching("ambient capability");
    case Step::pdeathsig:
        return QStringLiteral("cannot tie the program to the service (parent-death signal): %1").arg(reason);
    case Step::serviceGone:
        return QStringLiteral("the service had gone before the program ran");
    case Step::noNewPrivs:
        return QStringLiteral("cannot forbid new privileges: %1").arg(reason);
    case Step::chdir:
        return QStringLiteral("cannot enter the working folder %1: %2").arg(folder, reason);
    case Step::standardFiles:
    case Step::closeFiles:
        return QStringLiteral("cannot set up the program's files: %1").arg(reason);
    case Step::exec:
        return QStringLiteral("cannot run %1: %2").arg(program, reason);
    }
    return QStringLiteral("the program's start failed at an unknown step");
}

} // namespace duvuzero::contained
