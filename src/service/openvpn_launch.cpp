// The openvpn command line, the checked profile and the credentials.
#include "service/openvpn_launch.h"

#include "profile_check.h"
#include "service/trusted_program.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace duvuzero {

namespace {

constexpr qsizetype maxProfileBytes = 1 << 20;
// openvpn takes credentials of up to this many bytes.
constexpr qsizetype maxCredentialBytes = 4096;

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// Why a user name or password cannot be handed to openvpn, or empty.
QString credentialProblem(const QString &text, const QString &what)
{
    if (hasControlCharacter(text))
        return QStringLiteral("The %1 holds a control character").arg(what);
    if (text.toUtf8().size() > maxCredentialBytes)
        return QStringLiteral("The %1 is longer than openvpn takes").arg(what);
    return {};
}

} // namespace

OpenVpnLaunch planOpenVpn(const QString &profile, const QString &username, const QString &password,
                          const QString &hook)
{
    OpenVpnLaunch launch;
    const QByteArray text = profile.toUtf8();
    if (text.size() > maxProfileBytes) {
        launch.invalid = QStringLiteral("The profile is larger than a profile can be");
        return launch;
    }
    const qimovpn::ProfileCheck check = qimovpn::checkProfile(text.toStdString());
    if (!check.accepted) {
        launch.invalid = QString::fromStdString(check.message);
        return launch;
    }
    if (check.needsCredentials) {
        if (username.isEmpty()) {
            launch.invalid
                = QStringLiteral("The profile asks for a user name and password, and no user name was given");
            return launch;
        }
        for (const auto &[value, what] : {std::pair{username, QStringLiteral("user name")},
                                          std::pair{password, QStringLiteral("password")}}) {
            if (const QString problem = credentialProblem(value, what); !problem.isEmpty()) {
                launch.invalid = problem;
                return launch;
            }
        }
        // A profile without auth-user-pass never asks: credentials given anyway are dropped.
        launch.username = username;
        launch.password = password;
    }
    launch.checkedProfile = QByteArray::fromStdString(check.checkedProfile);
    // The profile, the socket and the hook's record are in openvpn's
    // working folder (openvpn binds a relative socket name there).
    const QString script = hook + QLatin1Char(' ') + openvpnfiles::dnsRecord;
    launch.arguments = {
        QStringLiteral("--config"), openvpnfiles::profile,
        QStringLiteral("--dev-type"), QStringLiteral("tun"),
        QStringLiteral("--dev"), openVpnDevice,
        QStringLiteral("--disable-dco"),
        QStringLiteral("--auth-retry"), QStringLiteral("none"),
        // Our hook is the only script: the profile check refuses any other.
        QStringLiteral("--script-security"), QStringLiteral("2"),
        QStringLiteral("--up"), script,
        QStringLiteral("--down"), script,
        // A restart without persist-tun makes a new device: the hook reports
        // it again, so its DNS follows.
        QStringLiteral("--up-restart"),
        QStringLiteral("--management"), openvpnfiles::managementSocket,
        QStringLiteral("unix"),
        QStringLiteral("--management-hold"),
        QStringLiteral("--management-query-passwords"),
    };
    return launch;
}

QString dnsHookPath(const ServiceConfig &config)
{
    if (!config.dnsHook.isEmpty())
        return config.dnsHook;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/duvuzero-dns-hook");
}

QString dnsHookRefusal(const QString &hook)
{
    // openvpn splits its script line at white space and reads quotes and
    // backslashes in it: a path free of them is passed as it is.
    static const QRegularExpression plainPath(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    if (!plainPath.match(hook).hasMatch())
        return QStringLiteral("the DNS hook's path %1 holds characters openvpn's script line would split").arg(hook);
    const QString reason = untrustedProgramReason(hook);
    return reason.isEmpty() ? QString() : QStringLiteral("the DNS hook: %1").arg(reason);
}

} // namespace duvuzero
