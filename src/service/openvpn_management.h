#pragma once
// The service's side of openvpn's management interface (a unix socket in
// the tunnel's private folder): it releases openvpn's hold, answers its
// requests for the user name and password from memory, so the password
// never touches a disk, and follows openvpn's state. The socket appears
// some time after openvpn starts: tryConnect() is called whenever the
// folder or the output changes, and connects once it can.
#include <QLocalSocket>
#include <QObject>
#include <QString>

namespace duvuzero {

class OpenVpnManagement : public QObject {
    Q_OBJECT

public:
    // `username` and `password` answer openvpn's "Auth" requests; empty
    // when the profile asks for none.
    OpenVpnManagement(QString socketPath, QString username, QString password, QObject *parent = nullptr);
    // Overwrites the credentials it kept.
    ~OpenVpnManagement() override;

    // Connects when not connected or connecting and the socket is there.
    void tryConnect();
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

private:
    void readLines();
    void handle(const QByteArray &line);
    void answer(const QString &kind);
    void send(const QByteArray &command);

    QString m_socketPath;
    QString m_username;
    QString m_password;
    QLocalSocket m_socket;
    QByteArray m_partial;
};

} // namespace duvuzero
