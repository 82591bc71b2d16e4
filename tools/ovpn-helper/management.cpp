#include "management.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qimovpn {

Management::~Management()
{
    close();
}

void Management::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
}

bool Management::open(const std::string &socketPath, Deadline deadline)
{
    close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        close();
        return false;
    }
    // openvpn serves one client at a time: a busy interface sends no banner.
    while (auto line = readLine(deadline)) {
        if (line->rfind(">INFO:", 0) == 0)
            return true;
    }
    close();
    return false;
}

bool Management::send(const std::string &line)
{
    if (m_fd < 0)
        return false;
    const std::string data = line + "\n";
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool Management::command(const std::string &line, Deadline deadline)
{
    if (!send(line))
        return false;
    while (auto answer = readLine(deadline)) {
        if (answer->rfind("SUCCESS:", 0) == 0)
            return true;
        if (answer->rfind("ERROR:", 0) == 0)
            return false;
    }
    return false;
}

std::optional<std::string> Management::readLine(Deadline deadline)
{
    while (m_fd >= 0) {
        if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd waiting{m_fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(m_fd);
            m_fd = -1;
            return std::nullopt;
        }
        m_buffer.append(chunk, static_cast<size_t>(n));
        // A line longer than this is no management answer.
        if (m_buffer.size() > 65536) {
            close();
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string Management::quoted(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::optional<TunnelState> queryState(const std::string &socketPath, std::chrono::milliseconds limit)
{
    const Deadline deadline = after(limit);
    Management management;
    if (!management.open(socketPath, deadline) || !management.send("state"))
        return std::nullopt;
    std::optional<TunnelState> state;
    // "TIME,STATE,DESCRIPTION,TUNNEL_IP,REMOTE_IP,..." then "END"; ">..." lines are notifications.
    while (auto line = management.readLine(deadline)) {
        if (*line == "END")
            return state;
        if (line->empty() || line->front() == '>' || state)
            continue;
        std::string fields[4];
        size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            const size_t comma = line->find(',', start);
            fields[i] = line->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        state = TunnelState{fields[1], fields[3]};
    }
    return std::nullopt;
}

bool requestStop(const std::string &socketPath, std::chrono::milliseconds limit)
{
    const Deadline deadline = after(limit);
    Management management;
    return management.open(socketPath, deadline) && management.command("signal SIGTERM", deadline);
}

} // namespace qimovpn
