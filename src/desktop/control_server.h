#pragma once
// The running client's side of the control socket. Only the client's own
// user may connect (checked with the kernel's peer credentials, beside the
// folder's 0700); each connection carries one request line and gets one
// answer line, after which it is closed. A line that is too long, not a
// known request or not finished in time is refused.
#include "control/control_protocol.h"
#include "core/clock.h"
#include "core/lifetime.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace duvuzero {

// What the client does with an accepted request; the answer is sent back as it is.
class ControlHandler {
public:
    virtual ~ControlHandler() = default;
    virtual QCoro::Task<Json> handle(ControlRequest request) = 0;
};

class ControlServer : public QObject {
    Q_OBJECT

public:
    static constexpr int maxConnections = 16;
    static constexpr Millis requestTimeLimit{5000};

    explicit ControlServer(ControlHandler &handler, QObject *parent = nullptr);
    ~ControlServer() override;

    // Listens at `path`. The caller holds the instance lock, so a socket file
    // found there is a leftover of a client that died: it is removed first.
    bool listen(const QString &path);
    QString path() const;

private:
    void accept();
    void readFrom(QLocalSocket *socket);
    void finish(QLocalSocket *socket, const Json &reply);
    QCoro::Task<> answer(QPointer<QLocalSocket> socket, ControlRequest request);

    ControlHandler &m_handler;
    QLocalServer *m_server;
    std::map<QLocalSocket *, std::unique_ptr<Timer>> m_deadlines;
    Lifetime m_lifetime; // last
};

} // namespace duvuzero
