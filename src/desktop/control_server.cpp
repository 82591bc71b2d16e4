/*
 * Serves one request per local connection. An accepted socket gets a deadline timer, its bytes are
 * watched until a full line is there, the handler's coroutine produces the reply, and writing it
 * closes the connection. The map of timers is the shared state: an entry means the connection is
 * open, an active timer means its request has not been taken yet.
 */
#include "desktop/control_server.h"

#include "control/peer_credentials.h"
#include "core/async.h"
#include "core/debug_log.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace duvuzero {

ControlServer::ControlServer(ControlHandler &handler, QObject *parent)
    : QObject(parent), m_handler(handler), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(maxConnections);
    connect(m_server, &QLocalServer::newConnection, this, &ControlServer::accept);
}

ControlServer::~ControlServer()
{
    // The timer callbacks use this object, so they go before any member is destroyed.
    m_deadlines.clear();
}

bool ControlServer::listen(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // lstat does not follow symbolic links, so even a link to a socket of ours is refused. When
    // nothing is at the path, listening goes ahead directly.
    if (::lstat(name.constData(), &info) == 0) {
        // Only a socket of our own is a leftover; anything else stays and we do not listen.
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
            debugLog(QStringLiteral("Control: %1 is not our socket; not listening").arg(path));
            return false;
        }
        QLocalServer::removeServer(path);
    }
    if (!m_server->listen(path)) {
        debugLog(QStringLiteral("Control: cannot listen at %1: %2").arg(path, m_server->errorString()));
        return false;
    }
    return true;
}

QString ControlServer::path() const
{
    return m_server->fullServerName();
}

void ControlServer::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // The map's size is the number of accepted connections still open; with 16 of them, a
        // further one is dropped without an answer.
        if (!peerIsSameUser(socket->socketDescriptor()) || m_deadlines.size() >= maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QPointer<QLocalSocket> guarded(socket);
        m_deadlines[socket] = std::make_unique<Timer>(Clock::instance(), requestTimeLimit, Timer::Kind::OneShot,
                                                      [this, guarded] {
                                                          if (guarded)
                                                              finish(guarded, refusal(QStringLiteral("request not finished in time")));
                                                      });
        connect(socket, &QLocalSocket::readyRead, this, [this, guarded] {
            if (guarded)
                readFrom(guarded);
        });
        // The one place where an entry leaves the map, which frees a slot for another connection.
        connect(socket, &QLocalSocket::disconnected, this, [this, guarded] {
            if (!guarded)
                return;
            m_deadlines.erase(guarded.data());
            guarded->deleteLater();
        });
        // Bytes may have arrived before readyRead was connected, and no further signal need come
        // for them.
        readFrom(socket);
    }
}

void ControlServer::readFrom(QLocalSocket *socket)
{
    const auto deadline = m_deadlines.find(socket);
    if (deadline == m_deadlines.end() || !deadline->second->isActive())
        return; // a request of this connection is already being answered
    // Reads no further than one line may reach.
    const QByteArray peeked = socket->peek(controlLimits::maxLineBytes);
    // Peeked bytes stay in the socket, so a half-received line is seen again, with its
    // continuation, at the next readyRead.
    const qsizetype end = peeked.indexOf('\n');
    if (end < 0) {
        // A full window without a newline cannot become a line of permitted length.
        if (peeked.size() >= controlLimits::maxLineBytes)
            finish(socket, refusal(QStringLiteral("request too long")));
        return;
    }
    // The read takes the newline as well and chopped removes it: for "{}\n", end is 2, three bytes
    // are read and "{}" remains.
    const QByteArray line = socket->read(end + 1).chopped(1);
    // The cancelled timer stays in the map as the mark that this request is taken; later bytes are
    // then ignored.
    deadline->second->cancel();
    ParsedRequest parsed = parseControlRequest(line);
    if (!parsed.request) {
        debugLog(QStringLiteral("Control: refused a request: %1").arg(parsed.error));
        finish(socket, refusal(parsed.error));
        return;
    }
    detach(answer(QPointer<QLocalSocket>(socket), std::move(*parsed.request)), QStringLiteral("Control request"));
}

QCoro::Task<> ControlServer::answer(QPointer<QLocalSocket> socket, ControlRequest request)
{
    Json reply;
    try {
        reply = co_await m_lifetime.guard(m_handler.handle(std::move(request)));
    } catch (const OwnerGone &) {
        // Caught ahead of std::exception so that it passes on instead of becoming a refusal, and
        // nothing below touches this object.
        throw;
    } catch (const std::exception &error) {
        reply = refusal(QString::fromUtf8(error.what()));
    }
    // The peer may have hung up while the handler ran, in which case the reply is dropped.
    if (socket)
        finish(socket, reply);
}

void ControlServer::finish(QLocalSocket *socket, const Json &reply)
{
    if (const auto deadline = m_deadlines.find(socket); deadline != m_deadlines.end())
        deadline->second->cancel();
    // disconnectFromServer sends pending bytes before closing; abort would discard the reply.
    socket->write(encodeReply(reply));
    socket->disconnectFromServer();
}

} // namespace duvuzero
