/*
 * Finds and prepares the helper's runtime folder, and tells from its files what is running.
 * prepareRuntimeDir comes before the lock and the private files, because neither of those creates
 * the folder. A supervisor is known by its flock, which the kernel drops when the last copy of the
 * descriptor closes, so a killed one leaves no stale lock. An openvpn is known by its pid file,
 * checked against /proc because pids are reused.
 */
#include "runtime_dir.h"

#include "test_overrides.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qimovpn {

void RuntimeDir::removeTunnelFiles() const
{
    // The log is not in this list: supervise() still reads the reason for a failed start from it
    // after this call.
    for (const std::string &file : {socket(), pidFile(), profile(), state()})
        ::unlink(file.c_str());
}

RuntimeDir runtimeDir()
{
    if (const auto chosen = testOverride("QIMOVPN_RUNTIME_DIR"))
        return RuntimeDir{*chosen};
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return RuntimeDir{std::string(runtime) + "/qimovpn"};
    return RuntimeDir{"/tmp/qimovpn-" + std::to_string(::geteuid())};
}

bool prepareRuntimeDir(const RuntimeDir &dir, std::string &error)
{
    if (::mkdir(dir.path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "The runtime folder cannot be created";
        return false;
    }
    struct stat info {};
    // lstat does not follow links, so a symbolic link in the folder's place is refused even when
    // it leads to a folder of this user.
    if (::lstat(dir.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        error = "The runtime folder is not a folder of this user";
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(dir.path.c_str(), 0700) != 0) {
        error = "The runtime folder cannot be made private";
        return false;
    }
    // A unix socket path holds at most 107 bytes.
    if (dir.socket().size() > 100) {
        error = "The runtime folder's path is too long for a socket";
        return false;
    }
    return true;
}

int takeSupervisorLock(const RuntimeDir &dir)
{
    const int fd = ::open(dir.lock().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    // The lock belongs to the open file, which a fork shares: connectTunnel can close its
    // descriptor while the supervisor's copy keeps the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool supervisorRunning(const RuntimeDir &dir)
{
    const int fd = ::open(dir.lock().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // A free lock is taken for a moment here and given back by the close. Only EWOULDBLOCK means
    // that somebody else holds it.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool processAlive(pid_t pid)
{
    // Signal 0 only asks whether the process exists; EPERM means it does, under another user.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM))
        return false;
    // A zombie has ended; only its parent has not collected it yet.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may itself hold ')', so the last one counts. In "123 (openvpn) Z 1"
    // it is at 12 and the state letter at 14.
    const auto close = line.rfind(')');
    return close == std::string::npos || line.size() < close + 3 || line[close + 2] != 'Z';
}

std::optional<pid_t> ownOpenvpn(const RuntimeDir &dir)
{
    std::ifstream file(dir.pidFile());
    long pid = 0;
    if (!(file >> pid) || pid <= 1 || !processAlive(static_cast<pid_t>(pid)))
        return std::nullopt;
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat info {};
    if (::stat(proc.c_str(), &info) != 0 || info.st_uid != ::geteuid())
        return std::nullopt;
    std::ifstream cmdline(proc + "/cmdline", std::ios::binary);
    std::stringstream arguments;
    arguments << cmdline.rdbuf();
    std::string text = arguments.str();
    for (char &c : text)
        if (c == '\0')
            c = '\n';
    // Arguments in cmdline end with a zero byte, now a line feed, so only a whole argument
    // matches, not a longer path that contains this one.
    if (text.find("\n" + dir.socket() + "\n") == std::string::npos)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool writePrivateFile(const std::string &path, const std::string &text)
{
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return ::close(fd) == 0;
}

} // namespace qimovpn
