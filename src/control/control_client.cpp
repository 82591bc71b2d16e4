#include "control/control_client.h"

#include "control/peer_credentials.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

namespace duvuzero {

namespace {

// Connects, trying again while the server is not there yet.
bool connectWithin(QLocalSocket &socket, const QString &path, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1))))
            return true;
        socket.abort();
        if (deadline.hasExpired())
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(10, deadline.remainingTime())));
    }
}

} // namespace

ControlCallResult callControl(const QString &socketPath, const ControlRequest &request, ControlCallTimes times)
{
    ControlCallResult result;
    QLocalSocket socket;
    if (!connectWithin(socket, socketPath, times.connectMs)) {
        result.detail = socket.errorString();
        return result;
    }
    if (!peerIsSameUser(socket.socketDescriptor())) {
        result.detail = QStringLiteral("the control socket belongs to another user");
        return result;
    }
    socket.write(encodeControlRequest(request));
    QDeadlineTimer deadline(times.answerMs);
    QByteArray received;
    while (!received.contains('\n')) {
        if (received.size() > controlLimits::maxLineBytes) {
            result.end = ControlCallEnd::badAnswer;
            result.detail = QStringLiteral("answer too long");
            return result;
        }
        const bool closed = socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0;
        if (deadline.hasExpired() || closed) {
            result.end = ControlCallEnd::noAnswer;
            result.detail = QStringLiteral("no answer from the client");
            return result;
        }
        if (socket.bytesAvailable() == 0)
            socket.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
        received += socket.read(controlLimits::maxLineBytes + 1 - received.size());
    }
    const QByteArray line = received.left(received.indexOf('\n'));
    const std::string_view text(line.constData(), static_cast<size_t>(line.size()));
    Json reply = jsonNestingDepth(text) > 16 ? Json(Json::value_t::discarded) : Json::parse(text, nullptr, false);
    if (reply.is_discarded() || !reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean()) {
        result.end = ControlCallEnd::badAnswer;
        result.detail = QStringLiteral("the client's answer is not understood");
        return result;
    }
    result.end = ControlCallEnd::answered;
    result.reply = std::move(reply);
    return result;
}

} // namespace duvuzero
