#pragma once
// The helper's owner-only runtime folder and what lives in it while a tunnel
// runs: the management socket, the pid file of openvpn, the checked copy of
// the profile, openvpn's own output, the tunnel's state as the supervisor
// last saw it, and the lock the supervisor holds for as long as it lives.
#include <sys/types.h>

#include <optional>
#include <string>

namespace qimovpn {

// The adapter every tunnel of the helper gets.
inline constexpr const char *adapterName = "qimovpn0";

struct RuntimeDir {
    std::string path;

    std::string socket() const { return path + "/mgmt.sock"; }
    std::string pidFile() const { return path + "/openvpn.pid"; }
    std::string profile() const { return path + "/profile.ovpn"; }
    std::string log() const { return path + "/openvpn.log"; }
    std::string lock() const { return path + "/supervisor.lock"; }
    std::string state() const { return path + "/tunnel.state"; }

    // Removes everything a tunnel leaves (not the folder or the lock).
    void removeTunnelFiles() const;
};

// $XDG_RUNTIME_DIR/qimovpn, else /tmp/qimovpn-{uid}; a test build takes
// QIMOVPN_RUNTIME_DIR first. Only the path: nothing is created.
RuntimeDir runtimeDir();

// Creates the folder (0700) when missing and checks that it is a real folder
// of this user that nobody else can enter; `error` says why not.
bool prepareRuntimeDir(const RuntimeDir &dir, std::string &error);

// Takes the supervisor lock without waiting: the open descriptor, or -1 when
// another supervisor holds it (or the lock cannot be opened).
int takeSupervisorLock(const RuntimeDir &dir);
// Whether a supervisor holds the lock now.
bool supervisorRunning(const RuntimeDir &dir);

// The pid in the pid file, when it names a live openvpn of this user that
// was started with this folder's management socket: only the helper's own
// openvpn is ever reported or stopped.
std::optional<pid_t> ownOpenvpn(const RuntimeDir &dir);
bool processAlive(pid_t pid);

// Writes `text` to a new owner-only file at `path` (replacing one there).
bool writePrivateFile(const std::string &path, const std::string &text);

} // namespace qimovpn
