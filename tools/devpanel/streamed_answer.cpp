/*
 * Writes a deliberately awkward 200 answer straight to a socket: either a body that trickles out
 * byte by byte or a JSON body padded to a requested size. streamAnswer sends the head and picks
 * the mode, then returns while timer or socket signals carry on the work. Both modes share one
 * Ending, so completion and disconnection together produce a single closing log line.
 */
#include "streamed_answer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace duvuzero::devpanel {

namespace {

// Gives no Content-Length; the end of the connection marks the end of the body.
const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";

// The body of an Oversize answer, made piece by piece: {"pad":"xxx…"}.
class OversizeBody {
public:
    // The size never falls below the 10 bytes of the empty frame, 8 for the opening and 2 for the
    // closing, so the body stays valid JSON.
    explicit OversizeBody(qint64 size) : m_size(std::max<qint64>(size, opening.size() + closing.size())) {}

    bool done() const { return m_made == m_size; }
    qint64 made() const { return m_made; }

    // The limit governs the padding, while opening and closing are added whole. With size 20 and
    // most 15, the first piece is 8 + 7 bytes and the second 3 + 2.
    QByteArray next(qint64 most)
    {
        QByteArray piece;
        while (!done() && piece.size() < most) {
            if (m_made < opening.size()) {
                piece += opening.mid(m_made);
                m_made = opening.size();
                continue;
            }
            const qint64 padEnd = m_size - closing.size();
            if (m_made < padEnd) {
                const qint64 count = std::min(padEnd - m_made, most - piece.size());
                piece += QByteArray(count, 'x');
                m_made += count;
                continue;
            }
            piece += closing;
            m_made = m_size;
        }
        return piece;
    }

private:
    static inline const QByteArray opening = "{\"pad\":\"";
    static inline const QByteArray closing = "\"}";
    qint64 m_size;
    qint64 m_made = 0;
};

// Reports how the answer ended, once.
struct Ending {
    std::function<void(const QString &)> log;
    bool reported = false;

    void report(const QString &how, qint64 bytes)
    {
        if (reported)
            return;
        reported = true;
        log(QStringLiteral("%1 after %2 bytes").arg(how).arg(bytes));
    }
};

void drip(const Fault &fault, QTcpSocket *socket, const std::shared_ptr<Ending> &ending)
{
    auto sent = std::make_shared<qint64>(0);
    // The socket owns the timer, so ticks can't outlive it.
    auto *timer = new QTimer(socket);
    timer->setInterval(std::max(fault.intervalMs, 1));
    // Copied because the ticks come after this call has returned, when the caller's fault may be
    // gone.
    const QByteArray body = fault.body;
    QObject::connect(socket, &QTcpSocket::disconnected, timer, [timer, sent, ending] {
        timer->stop();
        ending->report(QStringLiteral("closed by the client"), *sent);
    });
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent, ending] {
        // Tested before writing, so closing takes one more tick: 3 bytes at 100 ms leave at 100,
        // 200 and 300, and the socket closes at 400.
        if (*sent >= body.size()) {
            timer->stop();
            ending->report(QStringLiteral("answer complete"), *sent);
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid(*sent, 1));
        ++*sent;
    });
    timer->start();
}

void oversize(const Fault &fault, QTcpSocket *socket, const std::shared_ptr<Ending> &ending)
{
    constexpr qint64 pieceSize = 1024 * 1024;
    auto body = std::make_shared<OversizeBody>(fault.size);
    // The next piece goes out once the last one has left: memory stays small
    // on both sides unless the client keeps what it reads.
    const auto writeMore = [socket, body, ending] {
        // bytesWritten can fire for part of a piece, so this waits until the queue is empty.
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
            return;
        if (body->done()) {
            ending->report(QStringLiteral("answer complete"), body->made());
            socket->disconnectFromHost();
            return;
        }
        socket->write(body->next(pieceSize));
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, writeMore);
    const auto closed = [body, ending] {
        ending->report(body->done() ? QStringLiteral("answer complete") : QStringLiteral("closed by the client"),
                       body->made());
    };
    QObject::connect(socket, &QTcpSocket::disconnected, socket, closed);
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, closed);
    // Starts the chain if the head has already left; otherwise this call returns at once and the
    // head's bytesWritten signal brings the first piece.
    writeMore();
}

} // namespace

void streamAnswer(const Fault &fault, QTcpSocket *socket, std::function<void(const QString &)> log)
{
    auto ending = std::make_shared<Ending>(Ending{std::move(log)});
    const bool dripping = fault.kind == Fault::Kind::Drip;
    // Logged directly and not through report(), which would use up the one closing line.
    ending->log(dripping ? QStringLiteral("200 (dripping)") : QStringLiteral("200 (oversize)"));
    socket->write(head);
    if (dripping)
        drip(fault, socket, ending);
    else
        oversize(fault, socket, ending);
}

} // namespace duvuzero::devpanel
