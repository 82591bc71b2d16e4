/*
 * A client for openvpn's management interface, which speaks in text lines over a Unix socket.
 * After open() has seen the banner, command() and list() each send a line and read until its
 * answer ends. Notifications, the lines starting with ">", can arrive in between; they are set
 * aside in m_kept, and readLine() hands them out before anything newer. All receiving goes through
 * readFromSocket(), which holds unfinished lines in m_buffer. queryState() runs the whole sequence
 * on a connection of its own.
 */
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
    // May be called repeatedly, and on an object that was never opened. Buffered and kept lines go
    // too, so nothing from one connection shows up in the next.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
    m_kept.clear();
}

bool Management::open(const std::string &socketPath, Deadline deadline)
{
    close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero, so one that exactly fills sun_path is refused as
    // well.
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
    // A busy interface (another client connected) sends no banner.
    while (auto line = readFromSocket(deadline)) {
        if (line->starts_with(">INFO:"))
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
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. A send may
        // take only part of the data, so the loop continues from `sent`.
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
    // False stands for a refusal, a passed deadline and a lost connection alike. Lines that are
    // neither an answer nor a notification are dropped.
    while (auto answer = readFromSocket(deadline)) {
        if (answer->starts_with("SUCCESS:"))
            return true;
        if (answer->starts_with("ERROR:"))
            return false;
        if (answer->starts_with(">"))
            m_kept.push_back(*answer);
    }
    return false;
}

std::optional<std::vector<std::string>> Management::list(const std::string &line, Deadline deadline)
{
    if (!send(line))
        return std::nullopt;
    std::vector<std::string> lines;
    while (auto answer = readFromSocket(deadline)) {
        // Only this line completes the list; when the deadline passes or the connection ends
        // first, the lines gathered so far are discarded.
        if (*answer == "END")
            return lines;
        if (answer->starts_with("ERROR:"))
            return std::nullopt;
        if (answer->starts_with(">"))
            m_kept.push_back(*answer);
        else
            lines.push_back(*answer);
    }
    return std::nullopt;
}

std::optional<std::string> Management::readLine(Deadline deadline)
{
    // Kept lines arrived before anything still in the buffer, so they go first to preserve the
    // order. They are given out whatever the deadline.
    if (!m_kept.empty()) {
        std::string line = std::move(m_kept.front());
        m_kept.pop_front();
        return line;
    }
    return readFromSocket(deadline);
}

std::optional<std::string> Management::readFromSocket(Deadline deadline)
{
    while (m_fd >= 0) {
        // Looked at before the deadline, so lines already received can be read even when it has
        // passed; queryState relies on this. From "A\r\nB" it returns "A" and leaves "B" for later
        // bytes to complete.
        if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        // Worked out anew on every round, so interruptions and partial lines do not extend the
        // total wait.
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
            // Only the descriptor goes here. close() would also clear m_kept, whose notifications
            // readLine() can still deliver.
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

bool hasControlCharacter(const std::string &text)
{
    for (const char c : text) {
        // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would pass for
        // control characters without the cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return true;
    }
    return false;
}

std::optional<std::string> Management::quoted(const std::string &text)
{
    if (hasControlCharacter(text))
        return std::nullopt;
    std::string out = "\"";
    for (const char c : text) {
        // Backslash and quote are escaped so that the value stays one argument: a"b becomes
        // "a\"b".
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::optional<TunnelState> parseStateLine(const std::string &line)
{
    std::string fields[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = line.find(',', start);
        fields[i] = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (comma == std::string::npos) {
            if (i < 1)
                return std::nullopt;
            break;
        }
        start = comma + 1;
    }
    if (fields[1].empty())
        return std::nullopt;
    return TunnelState{fields[1], fields[3], false};
}

std::optional<std::string> passwordPrompt(const std::string &line)
{
    const std::string prefix = ">PASSWORD:Need '";
    if (!line.starts_with(prefix))
        return std::nullopt;
    // For ">PASSWORD:Need 'Auth' username/password" this gives Auth, the name the prompt asks for.
    const size_t close = line.find('\'', prefix.size());
    if (close == std::string::npos)
        return std::nullopt;
    return line.substr(prefix.size(), close - prefix.size());
}

std::optional<TunnelState> queryState(const std::string &socketPath, std::chrono::milliseconds limit)
{
    // One deadline covers connecting, the banner and the answer together, so the steps share the
    // limit.
    const Deadline deadline = after(limit);
    Management management;
    if (!management.open(socketPath, deadline))
        return std::nullopt;
    // Notifications met here end up in m_kept. The loop at the end collects them with Deadline{},
    // a time long past, so it takes only what has already been received and does not wait.
    const auto lines = management.list("state", deadline);
    if (!lines || lines->empty())
        return std::nullopt;
    std::optional<TunnelState> state = parseStateLine(lines->front());
    if (!state)
        return std::nullopt;
    // Whatever came with the banner and the answer: a pending prompt is announced there.
    while (auto notification = management.readLine(Deadline{}))
        state->waitingForCredentials = state->waitingForCredentials || passwordPrompt(*notification).has_value();
    return state;
}

} // namespace qimovpn
