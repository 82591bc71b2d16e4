#include "supervisor.h"

#include "openvpn_log.h"
#include "openvpn_session.h"
#include "profile_check.h"
#include "runtime_dir.h"
#include "state_file.h"
#include "system_check.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qimovpn {

namespace {

using namespace std::chrono_literals;

constexpr size_t maxProfileBytes = 1 << 20;
volatile sig_atomic_t openvpnChild = 0;

void forwardStop(int)
{
    if (openvpnChild > 0)
        ::kill(openvpnChild, SIGTERM);
}

std::optional<std::string> readProfile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text(maxProfileBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.size() > maxProfileBytes)
        return std::nullopt;
    return text;
}

void writeAll(int fd, const std::string &text)
{
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
}

// The child: openvpn with the checked copy of the profile. Options after
// --config override the profile's: no scripts, our adapter, our socket.
[[noreturn]] void execOpenvpn(const RuntimeDir &dir, int logFd)
{
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(logFd, STDOUT_FILENO);
    ::dup2(logFd, STDERR_FILENO);
    ::close_range(3, ~0U, 0);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    const std::string program = openvpnPath();
    std::vector<std::string> args = {program,        "--config",        dir.profile(),
                                     "--dev-type",   "tun",             "--dev",
                                     adapterName,    "--disable-dco",   "--script-security",
                                     "1",            "--management",    dir.socket(),
                                     "unix",         "--management-hold", "--management-query-passwords",
                                     "--auth-retry", "none"};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// A failed start's message with openvpn's own reason, when its log gives one.
std::string withReason(const std::string &error, const std::string &reason)
{
    if (reason.empty())
        return error;
    if (error.rfind(stoppedDuringStartUp, 0) == 0)
        return std::string(stoppedDuringStartUp) + ": " + reason;
    return error + "; openvpn said: " + reason;
}

// The supervisor: runs openvpn, reports on `report`, waits for the end.
[[noreturn]] void supervise(const RuntimeDir &dir, ConnectRequest request, bool credentialsAsked, int report,
                            const std::string &logHead)
{
    ::setsid();
    // It keeps the password for the tunnel's life: no other process of the
    // user may read its memory or attach to it.
    ::prctl(PR_SET_DUMPABLE, 0);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::unlink(dir.log().c_str());
    const int logFd = ::open(dir.log().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    writeAll(logFd, logHead);
    // "status" tells this supervisor's (empty) record from none at all.
    writeTunnelState(dir, TunnelState{});

    std::signal(SIGTERM, forwardStop);
    std::signal(SIGINT, forwardStop);
    std::signal(SIGHUP, forwardStop);
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t child = ::fork();
    if (child == 0)
        execOpenvpn(dir, logFd < 0 ? null : logFd);
    if (child < 0) {
        writeAll(report, "fail openvpn could not be started");
        wipe(request.password);
        dir.removeTunnelFiles();
        ::_exit(1);
    }
    openvpnChild = child;
    writePrivateFile(dir.pidFile(), std::to_string(child) + "\n");
    OpenvpnSession session(dir, child, Credentials{request.username, request.password}, credentialsAsked);
    wipe(request.password);
    std::string error;
    if (!session.start(error)) {
        // The failure is reported only once openvpn has ended and its files
        // are gone, so the caller never finds a failed start's leftovers (or
        // this supervisor's lock) after the answer. The report pipe closes as
        // the process ends.
        ::kill(child, SIGTERM);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        openvpnChild = 0;
        dir.removeTunnelFiles();
        writeAll(report, "fail " + withReason(error, stopReasonFromLog(dir.log())));
        ::_exit(0);
    }
    writeAll(report, "ok " + std::to_string(child));
    ::close(report);

    session.serve();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    openvpnChild = 0;
    dir.removeTunnelFiles();
    ::_exit(0);
}

// The first line the supervisor reports, or none when it ended silently.
std::string awaitReport(int fd)
{
    std::string text;
    char chunk[512];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

} // namespace

Json connectTunnel(ConnectRequest request)
{
    if (!openvpnFound())
        return failure("OpenVPN was not found");
    if (!tunUsable())
        return failure("The TUN device is not available");
    const auto profile = readProfile(request.profilePath);
    if (!profile)
        return failure("The profile cannot be read");
    const ProfileCheck check = checkProfile(*profile);
    if (!check.accepted)
        return failure(check.message);
    if (check.needsCredentials && request.username.empty())
        return failure("The profile asks for a user name and password, and no user name was given");
    // A profile without auth-user-pass never asks: credentials given anyway are dropped.
    if (!check.needsCredentials) {
        request.username.clear();
        wipe(request.password);
    }

    const RuntimeDir dir = runtimeDir();
    std::string error;
    if (!prepareRuntimeDir(dir, error))
        return failure(error);
    const int lock = takeSupervisorLock(dir);
    if (lock < 0)
        return failure(supervisorRunning(dir) ? "A tunnel is already running" : "The runtime folder cannot be locked");
    // Whatever is left in the folder belongs to a supervisor that has ended.
    dir.removeTunnelFiles();
    if (!writePrivateFile(dir.profile(), check.checkedProfile)) {
        ::close(lock);
        return failure("The profile cannot be copied into the runtime folder");
    }

    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        ::close(lock);
        return failure("The supervisor cannot be started");
    }
    const pid_t supervisor = ::fork();
    if (supervisor == 0) {
        ::close(channel[0]);
        supervise(dir, std::move(request), check.needsCredentials, channel[1], profileNotes(check));
    }
    wipe(request.password);
    ::close(channel[1]);
    // The supervisor keeps the lock through its own copy of the descriptor.
    ::close(lock);
    if (supervisor < 0) {
        ::close(channel[0]);
        dir.removeTunnelFiles();
        return failure("The supervisor cannot be started");
    }
    const std::string reported = awaitReport(channel[0]);
    ::close(channel[0]);
    if (reported.rfind("ok ", 0) == 0) {
        return Json{{"success", true},
                    {"message", "OpenVPN started"},
                    {"pid", std::stol(reported.substr(3))},
                    {"adapter_name", adapterName}};
    }
    if (reported.rfind("fail ", 0) == 0)
        return failure(reported.substr(5));
    return failure("The supervisor stopped during start-up");
}

} // namespace qimovpn
