/*
 * Finds out whether a tunnel can run here, and tries to provide a missing TUN device. checkSystem
 * only looks, while installDrivers loads the module, creates the node and then looks again. Its
 * answer therefore rests on the device opening, not on what modprobe or mknod returned. Nothing is
 * remembered between calls, so each answer shows the system as it is at that moment.
 */
#include "system_check.h"

#include "runtime_dir.h"
#include "test_overrides.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qimovpn {

namespace {

constexpr const char *modprobe = "/usr/sbin/modprobe";
constexpr int capNetAdmin = 12;
constexpr int capMknod = 27;

bool hasCapability(int capability)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The mask is hexadecimal, with one bit for each capability: 0000000000001000 shifted
        // right by 12 leaves 1, so capNetAdmin is present, while a shift by 27 leaves 0.
        if (line.rfind("CapEff:", 0) == 0)
            return (std::strtoull(line.c_str() + 7, nullptr, 16) >> capability) & 1U;
    }
    return false;
}

bool executable(const std::string &path)
{
    struct stat info {};
    // The regular file test is needed because access() with X_OK also succeeds for a folder that
    // may be entered.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Runs modprobe directly (never through a shell) and waits for it.
void loadTunModule()
{
    if (!executable(modprobe))
        return;
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(modprobe, modprobe, "tun", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    if (child > 0) {
        int status = 0;
        // Only a wait interrupted by a signal is repeated. The exit status is not looked at, since
        // installDrivers tests the device itself afterwards.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Creates the device node (character 10:200) where it is missing.
void createTunNode()
{
    const std::string path = tunDevicePath();
    // A node that exists is left as it is, even when it does not open.
    if (::access(path.c_str(), F_OK) == 0 || !hasCapability(capMknod))
        return;
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!folder.empty())
        ::mkdir(folder.c_str(), 0755);
    // The umask can take bits away from mknod's mode but not from chmod's, so the final mode is
    // set separately.
    if (::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(10, 200)) == 0)
        ::chmod(path.c_str(), 0666);
}

} // namespace

std::string openvpnPath()
{
    return testOverride("QIMOVPN_OPENVPN").value_or("/usr/sbin/openvpn");
}

bool openvpnFound()
{
    return executable(openvpnPath());
}

std::string tunDevicePath()
{
    return testOverride("QIMOVPN_TUN_DEVICE").value_or("/dev/net/tun");
}

bool tunUsable()
{
    struct stat info {};
    if (::stat(tunDevicePath().c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    // Opening shows what stat cannot: that a driver answers behind the node and this user may use
    // it. It creates no adapter, which would take a further ioctl.
    const int fd = ::open(tunDevicePath().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool hasNetAdmin()
{
    return hasCapability(capNetAdmin);
}

AdapterInfo adapterInfo(const std::string &name)
{
    AdapterInfo info;
    // IFNAMSIZ counts the ending zero, so this test also keeps the memcpy below within ifr_name.
    if (name.size() >= IFNAMSIZ || ::if_nametoindex(name.c_str()) == 0)
        return info;
    info.exists = true;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return info;
    ifreq request{};
    std::memcpy(request.ifr_name, name.c_str(), name.size() + 1);
    if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0)
        info.up = (request.ifr_flags & IFF_UP) != 0;
    ::close(fd);
    return info;
}

Json checkSystem()
{
    const bool tun = tunUsable();
    const bool admin = hasNetAdmin();
    const bool found = openvpnFound();
    // Only the first lack is named, in the order openvpn, TUN device, capability; the fields below
    // report each one separately.
    std::string message = "The system is ready";
    if (!found)
        message = "OpenVPN was not found";
    else if (!tun)
        message = "The TUN device is not available";
    else if (!admin)
        message = "Creating the tunnel's device needs the CAP_NET_ADMIN capability";
    return Json{{"success", true},
                {"message", message},
                {"drivers_installed", tun},
                {"is_admin", admin},
                {"openvpn_found", found},
                {"driver_installer_found", executable(modprobe)},
                {"adapter_name", adapterName}};
}

Json installDrivers()
{
    if (!tunUsable()) {
        loadTunModule();
        createTunNode();
    }
    const bool ready = tunUsable();
    return Json{{"success", ready},
                {"message", ready ? "The TUN device is ready" : "The TUN device could not be made available"},
                {"drivers_installed", ready}};
}

} // namespace qimovpn
