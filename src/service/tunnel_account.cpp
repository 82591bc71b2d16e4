// The tunnel user, and the switch of a started child to it.
#include "service/tunnel_account.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace duvuzero {

namespace {

// Runs in the forked child: only system calls, no allocation.
[[noreturn]] void failInChild(const char *step)
{
    const char prefix[] = "tunnel service: cannot switch to the tunnel user: ";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    written = ::write(STDERR_FILENO, step, std::strlen(step));
    written = ::write(STDERR_FILENO, "\n", 1);
    ::_exit(127);
}

void switchInChild(uid_t uid, gid_t gid, const std::vector<int> &capabilities, pid_t service)
{
    if (::setgroups(0, nullptr) != 0)
        failInChild("setgroups");
    if (::setresgid(gid, gid, gid) != 0)
        failInChild("setresgid");
    // Keep the permitted set across the change of uid; trimmed just below.
    if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0)
        failInChild("keepcaps");
    if (::setresuid(uid, uid, uid) != 0)
        failInChild("setresuid");
    // The program ends with the service, also when the service is killed;
    // set after the change of uid, which clears it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        failInChild("pdeathsig");
    if (::getppid() != service)
        failInChild("the service has gone");
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    for (int capability : capabilities) {
        const unsigned bit = 1u << (capability % 32);
        data[capability / 32].permitted |= bit;
        data[capability / 32].effective |= bit;
        data[capability / 32].inheritable |= bit;
    }
    if (::syscall(SYS_capset, &header, data) != 0)
        failInChild("capset");
    // Ambient capabilities are what a non-root program keeps across exec.
    for (int capability : capabilities) {
        if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, capability, 0, 0) != 0)
            failInChild("ambient capability");
    }
    // No set-uid program may give the child more than that.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        failInChild("no_new_privs");
    ::umask(077);
}

} // namespace

std::optional<TunnelAccount> lookUpTunnelAccount(const QString &name, QString *error)
{
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    const int failed = ::getpwnam_r(name.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found);
    if (failed != 0 || !found) {
        *error = QStringLiteral("there is no user \"%1\" to run the tunnel programs as").arg(name);
        return std::nullopt;
    }
    if (found->pw_uid == 0 || found->pw_gid == 0) {
        *error = QStringLiteral("the tunnel user \"%1\" is root; the tunnel programs never run as root").arg(name);
        return std::nullopt;
    }
    return TunnelAccount{name, found->pw_uid, found->pw_gid};
}

void runAsTunnelAccount(QProcess &process, const TunnelAccount &account, std::vector<int> capabilities)
{
    const uid_t uid = account.uid;
    const gid_t gid = account.gid;
    const pid_t service = ::getpid();
    process.setChildProcessModifier([uid, gid, capabilities = std::move(capabilities), service] {
        switchInChild(uid, gid, capabilities, service);
    });
}

} // namespace duvuzero
