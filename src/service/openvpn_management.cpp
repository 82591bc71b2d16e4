// openvpn's management interface, from the service's side.
#include "service/openvpn_management.h"

#include "management.h"

#include <QFile>
#include <QFileInfo>

#include <sys/socket.h>
#include <sys/stat.h>

namespace duvuzero {

namespace {

// A management line longer than this is no answer openvpn gives.
constexpr qsizetype maxLineBytes = 64 * 1024;

void wipe(QString &secret)
{
    secret.fill(QChar(0));
    secret.clear();
}

void wipe(std::string &secret)
{
    volatile char *bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}

} // namespace

OpenVpnManagement::OpenVpnManagement(QString socketPath, QString username, QString password, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_username(std::move(username))
    , m_password(std::move(password))
{
    connect(&m_socket, &QLocalSocket::connected, this, &OpenVpnManagement::onConnected);
    connect(&m_socket, &QLocalSocket::readyRead, this, &OpenVpnManagement::readLines);
    connect(&m_socket, &QLocalSocket::disconnected, this, [this] { m_partial.clear(); });
}

OpenVpnManagement::~OpenVpnManagement()
{
    wipe(m_username);
    wipe(m_password);
}

void OpenVpnManagement::tryConnect(const Peer &openvpn)
{
    m_openvpn = openvpn;
    if (m_retry || m_impostors >= maxImpostors)
        return;
    connectNow();
}

void OpenVpnManagement::connectNow()
{
    if (m_socket.state() != QLocalSocket::UnconnectedState)
        return;
    // Only a socket that openvpn's user made in its folder: not a link the
    // tunnel user put there to another program's socket, which the service
    // (root) could reach.
    struct stat socket {};
    struct stat folder {};
    const QByteArray path = QFile::encodeName(m_socketPath);
    const QByteArray folderPath = QFile::encodeName(QFileInfo(m_socketPath).path());
    if (::lstat(path.constData(), &socket) != 0 || !S_ISSOCK(socket.st_mode)
        || ::stat(folderPath.constData(), &folder) != 0 || socket.st_uid != folder.st_uid)
        return;
    m_socket.connectToServer(m_socketPath);
}

void OpenVpnManagement::onConnected()
{
    if (!peerIsOpenvpn()) {
        leaveImpostor();
        return;
    }
    // The current state, and every change from now on; a hold or a
    // pending request is announced to each new connection.
    send("state on");
    send("state");
}

bool OpenVpnManagement::peerIsOpenvpn() const
{
    // The kernel's word on who listens: what the peer was when it called
    // listen(), which no name in the folder can change.
    struct ucred peer {};
    socklen_t length = sizeof peer;
    const qintptr fd = m_socket.socketDescriptor();
    return fd >= 0 && ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
        && length == sizeof peer && peer.uid == m_openvpn.uid && peer.pid == m_openvpn.pid && m_openvpn.pid > 0;
}

void OpenVpnManagement::leaveImpostor()
{
    m_socket.abort();
    // Counted and waited for before anything is told: a note reaches the
    // output, whose handler tries to connect again.
    ++m_impostors;
    if (m_impostors >= maxImpostors) {
        emit note(QStringLiteral("the management socket was served by a program other than openvpn %1 times; "
                                 "the service stops trying")
                      .arg(m_impostors));
        emit gaveUp();
        return;
    }
    const Millis delay = firstRetryDelay * (1 << (m_impostors - 1));
    m_retry = std::make_unique<Timer>(Clock::instance(), delay, Timer::Kind::OneShot, [this] {
        m_retry.reset();
        connectNow();
    });
    emit note(QStringLiteral("the management socket is served by a program other than openvpn; "
                             "the service tries again in %1 ms")
                  .arg(delay.count()));
}

void OpenVpnManagement::close()
{
    // What openvpn said last (a refused password) may still wait unread
    // when its end is noticed first.
    while (m_socket.state() == QLocalSocket::ConnectedState && m_socket.waitForReadyRead(0)) {
    }
    if (m_socket.isOpen())
        readLines();
    m_socket.abort();
}

void OpenVpnManagement::send(const QByteArray &command)
{
    m_socket.write(command + '\n');
}

void OpenVpnManagement::readLines()
{
    m_partial += m_socket.readAll();
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        QByteArray line = m_partial.left(end);
        m_partial.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        handle(line);
    }
    if (m_partial.size() > maxLineBytes) {
        m_partial.clear();
        m_socket.abort();
    }
}

void OpenVpnManagement::handle(const QByteArray &line)
{
    const std::string text = line.toStdString();
    if (line.startsWith(">HOLD:")) {
        send("hold release");
        return;
    }
    if (const std::optional<std::string> kind = qimovpn::passwordPrompt(text)) {
        answer(QString::fromStdString(*kind));
        return;
    }
    if (line.startsWith(">PASSWORD:Verification Failed")) {
        emit note(QStringLiteral("openvpn reports that the server refused the user name or password"));
        return;
    }
    // ">STATE:" notifications, and the answer to "state" (ended by "END").
    const bool notification = line.startsWith(">STATE:");
    const bool other = line.startsWith('>') || line.startsWith("SUCCESS:") || line.startsWith("ERROR:") || line == "END";
    if (notification || !other) {
        if (const auto state = qimovpn::parseStateLine(notification ? text.substr(7) : text))
            emit stateChanged(QString::fromStdString(state->name));
    }
}

void OpenVpnManagement::answer(const QString &kind)
{
    if (kind != QLatin1String("Auth") || m_username.isEmpty()) {
        emit unanswerable(kind);
        return;
    }
    std::string username = m_username.toStdString();
    std::string password = m_password.toStdString();
    const std::optional<std::string> quotedUser = qimovpn::Management::quoted(username);
    std::optional<std::string> quotedPassword = qimovpn::Management::quoted(password);
    wipe(username);
    wipe(password);
    if (!quotedUser || !quotedPassword) {
        emit unanswerable(kind);
        return;
    }
    send(QByteArray("username \"Auth\" ") + QByteArray::fromStdString(*quotedUser));
    std::string line = "password \"Auth\" " + *quotedPassword;
    m_socket.write(line.data(), static_cast<qint64>(line.size()));
    m_socket.write("\n");
    wipe(line);
    wipe(*quotedPassword);
}

} // namespace duvuzero
