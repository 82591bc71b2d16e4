/*
 * Sends one request over a Unix-domain stream socket and reads one JSON answer ended by a newline.
 * The call connects, checks whose process is at the other end, sends, then collects bytes until
 * the newline arrives. Connecting and answering have separate time limits. Returns before the send
 * leave the result's `end` at its default; later ones set it to tell a missing, a bad and an
 * understood answer apart.
 */
#include "control/control_client.h"

#include "control/peer_credentials.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Plain POSIX sockets rather than QLocalSocket: duvuzero-ctl then needs
// neither Qt Network nor an application object, which keeps its start short.

namespace duvuzero {

namespace {

// Owns the descriptor, so every early return in callControl closes it. Copying is deleted because
// two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

int remainingMs(const QDeadlineTimer &deadline)
{
    // The floor of 0 matters to poll, which takes a negative timeout as an endless wait.
    return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
}

// Connects, trying again while nobody listens yet (a client still starting).
bool connectWithin(int fd, const sockaddr_un &address, const QDeadlineTimer &deadline, QString *why)
{
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return true;
        // Saved at once, as later calls may overwrite errno.
        const int error = errno;
        if (error == EINTR)
            continue;
        *why = QString::fromLocal8Bit(std::strerror(error));
        // ENOENT means there is no socket file yet, ECONNREFUSED that nobody listens on it; other
        // errors end the attempt immediately. The deadline is tested after connecting, so at least
        // one try is made.
        if ((error != ENOENT && error != ECONNREFUSED) || deadline.hasExpired())
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min(10, remainingMs(deadline))));
    }
}

bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
        // an error return instead of a SIGPIPE that could end the process.
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

} // namespace

ControlCallResult callControl(const QString &socketPath, const ControlRequest &request, ControlCallTimes times)
{
    ControlCallResult result;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    // `>=` keeps one byte for the terminating zero, which the zeroed address supplies: a 108-byte
    // sun_path takes at most 107 bytes.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path) {
        result.detail = QStringLiteral("the control socket's path is too long");
        return result;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));

    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0 || !connectWithin(socket.get(), address, QDeadlineTimer(times.connectMs), &result.detail))
        return result;
    // Must stay ahead of sendAll, so that another user's process never receives the request.
    if (!peerIsSameUser(socket.get())) {
        result.detail = QStringLiteral("the control socket belongs to another user");
        return result;
    }
    if (!sendAll(socket.get(), encodeControlRequest(request))) {
        result.end = ControlCallEnd::noAnswer;
        result.detail = QStringLiteral("the client closed the connection");
        return result;
    }

    const QDeadlineTimer deadline(times.answerMs);
    QByteArray received;
    char buffer[4096];
    while (!received.contains('\n')) {
        // Tested before each read, so the buffer can pass the limit by up to one 4096-byte chunk,
        // and a newline in that chunk is still accepted.
        if (received.size() > controlLimits::maxLineBytes) {
            result.end = ControlCallEnd::badAnswer;
            result.detail = QStringLiteral("answer too long");
            return result;
        }
        pollfd waiting{socket.get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        const ssize_t n = ready > 0 ? ::recv(socket.get(), buffer, sizeof buffer, 0) : -1;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            result.end = ControlCallEnd::noAnswer;
            result.detail = QStringLiteral("no answer from the client");
            return result;
        }
        received.append(buffer, n);
    }
    // Anything after the first newline is ignored.
    const QByteArray line = received.left(received.indexOf('\n'));
    const std::string_view text(line.constData(), static_cast<size_t>(line.size()));
    // Depth is measured before parsing, so deeply nested text never reaches the parser. With
    // `false` the parser returns a discarded value instead of throwing, and both cases meet in the
    // test below.
    Json reply = jsonNestingDepth(text) > 16 ? Json(Json::value_t::discarded) : Json::parse(text, nullptr, false);
    if (reply.is_discarded() || !reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean()) {
        result.end = ControlCallEnd::badAnswer;
        result.detail = QStringLiteral("the client's answer is not understood");
        return result;
    }
    // An "ok" of false counts as answered too; judging it is left to the caller.
    result.end = ControlCallEnd::answered;
    result.reply = std::move(reply);
    return result;
}

} // namespace duvuzero
