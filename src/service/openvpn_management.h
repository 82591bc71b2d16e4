#pragma once
// The service's side of openvpn's management interface (a unix socket in
// the tunnel's private folder): it releases openvpn's hold, answers its
// requests for the user name and password from memory, so the password
// never touches a disk, and follows openvpn's state. The socket appears
// some time after openvpn starts: tryConnect() is called whenever the
// folder or the output changes, and connects once it can.
// The tunnel user owns that folder and may put another program's socket (or
// a link to one) at the socket's name between the check of the name and the
// connect: nothing is sent before the connected peer shows to be openvpn,
// its user and process; another is left at once and tried again after a
// delay that doubles, and after maxImpostors such peers the service gives up.
#include "core/clock.h"

#include <QLocalSocket>
#include <QObject>
#include <QString>

#include <memory>

namespace duvuzero {

class OpenVpnManagement : public QObject {
    Q_OBJECT

public:
    // The process that must serve the socket: openvpn, as the tunnel user.
    struct Peer {
        uint uid = 0;
        qint64 pid = 0;
    };
    // Peers other than openvpn that end the tries.
    static constexpr int maxImpostors = 5;
    // The wait after the first of them; it doubles after each next one.
    static constexpr Millis firstRetryDelay{1000};

    // `username` and `password` answer openvpn's "Auth" requests; empty
    // when the profile asks for none.
    OpenVpnManagement(QString socketPath, QString username, QString password, QObject *parent = nullptr);
    // Overwrites the credentials it kept.
    ~OpenVpnManagement() override;

    // Connects when not connected or connecting, not waiting after a peer
    // that was not `openvpn`, not given up, and the socket is there.
    void tryConnect(const Peer &openvpn);
    // Handles what openvpn sent and was not read yet, then disconnects.
    void close();
    bool isConnected() const { return m_socket.state() == QLocalSocket::ConnectedState; }

signals:
    // openvpn's state name: "CONNECTED", "RECONNECTING", "EXITING", ...
    void stateChanged(const QString &name);
    // openvpn asks for credentials the service does not have ("Private
    // Key", or "Auth" when it was given none); it stands still until stopped.
    void unanswerable(const QString &kind);
    // A line for the tunnel's output.
    void note(const QString &line);
    // maxImpostors peers were not openvpn: no connection is tried any more.
    void gaveUp();

private:
    void connectNow();
    void onConnected();
    bool peerIsOpenvpn() const;
    void leaveImpostor();
    void readLines();
    void handle(const QByteArray &line);
    void answer(const QString &kind);
    void send(const QByteArray &command);

    QString m_socketPath;
    QString m_username;
    QString m_password;
    QLocalSocket m_socket;
    QByteArray m_partial;
    Peer m_openvpn;
    int m_impostors = 0;
    // Runs while the service waits after a peer that was not openvpn.
    std::unique_ptr<Timer> m_retry;
};

} // namespace duvuzero
