#pragma once
// A client of openvpn's management interface on its unix socket: one line
// at a time, every read bounded by a deadline. openvpn serves one client at
// a time, and announces a pending request (a hold, a password prompt) again
// to each client that connects.
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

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
    bool isOpen() const { return m_fd >= 0; }
    bool send(const std::string &line);
    // Sends a command and waits for its "SUCCESS:" (true) or "ERROR:" (false).
    // Notifications (">...") that arrive meanwhile are kept for readLine.
    bool command(const std::string &line, Deadline deadline);
    // Sends a command whose answer is a list closed by "END": its lines, or
    // none when the interface closes, refuses or does not finish in time.
    // Notifications are kept for readLine.
    std::optional<std::vector<std::string>> list(const std::string &line, Deadline deadline);
    // The next line without its line end, kept notifications first; none at
    // the deadline or when closed.
    std::optional<std::string> readLine(Deadline deadline);
    void close();

    // A text as the management interface takes it: in double quotes, with
    // backslashes and quotes escaped. None when it holds a control character:
    // a line break would end the command and start another.
    static std::optional<std::string> quoted(const std::string &text);

private:
    std::optional<std::string> readFromSocket(Deadline deadline);

    int m_fd = -1;
    std::string m_buffer;
    std::deque<std::string> m_kept;
};

// Whether a text holds a C0 control character or DEL.
bool hasControlCharacter(const std::string &text);

// What openvpn's state says: the state name ("CONNECTED", "WAIT", ...), the
// tunnel address, and whether openvpn waits for credentials (a password
// prompt nobody has answered yet).
struct TunnelState {
    std::string name;
    std::string tunnelAddress;
    bool waitingForCredentials = false;

    // Up and carrying traffic: openvpn stands still while it waits for credentials.
    bool connected() const { return name == "CONNECTED" && !waitingForCredentials; }
};

// One line of "state" or the text of a ">STATE:" notification:
// "TIME,STATE,DESCRIPTION,TUNNEL_IP,REMOTE_IP,...".
std::optional<TunnelState> parseStateLine(const std::string &line);

// The kind of credentials a ">PASSWORD:Need 'KIND' ..." prompt asks for
// ("Auth", "Private Key", ...); none for any other line.
std::optional<std::string> passwordPrompt(const std::string &line);

// Asks "state" directly (when no supervisor holds the interface); a pending
// password prompt, announced right after the banner, marks the state as
// waiting. None when the socket is gone or does not answer in time.
std::optional<TunnelState> queryState(const std::string &socketPath, std::chrono::milliseconds limit);

} // namespace qimovpn
