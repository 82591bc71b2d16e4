#pragma once
// A client of openvpn's management interface on its unix socket: one line
// at a time, every read bounded by a deadline.
#include <chrono>
#include <optional>
#include <string>

namespace qimovpn {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline after(std::chrono::milliseconds span)
{
    return std::chrono::steady_clock::now() + span;
}

class Management {
public:
    Management() = default;
    ~Management();
    Management(const Management &) = delete;
    Management &operator=(const Management &) = delete;

    // Connects and reads the ">INFO:" banner; false when either fails in time.
    bool open(const std::string &socketPath, Deadline deadline);
    bool send(const std::string &line);
    // Sends a command and waits for its "SUCCESS:" (true) or "ERROR:" (false);
    // notifications in between are skipped.
    bool command(const std::string &line, Deadline deadline);
    // The next line without its line end; none at the deadline or when closed.
    std::optional<std::string> readLine(Deadline deadline);
    void close();

    // A text as the management interface takes it: in double quotes, with
    // backslashes and quotes escaped.
    static std::string quoted(const std::string &text);

private:
    int m_fd = -1;
    std::string m_buffer;
};

// What "state" says: the state name ("CONNECTED", "WAIT", ...) and the tunnel address.
struct TunnelState {
    std::string name;
    std::string tunnelAddress;
};

// Asks "state"; none when the socket is gone or does not answer in time.
std::optional<TunnelState> queryState(const std::string &socketPath, std::chrono::milliseconds limit);

// Sends "signal SIGTERM"; true when openvpn acknowledged it.
bool requestStop(const std::string &socketPath, std::chrono::milliseconds limit);

} // namespace qimovpn
