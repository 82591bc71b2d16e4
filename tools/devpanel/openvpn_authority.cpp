#include "openvpn_authority.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace duvuzero::devpanel {

namespace {

constexpr int opensslLimitMs = 30000;
constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Runs openssl directly (never through a shell) with a umask that keeps
// every file it writes owner-only; its output, which names no key, is dropped.
bool openssl(const QString &program, const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::umask(077); });
    process.start();
    if (!process.waitForFinished(opensslLimitMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.setPermissions(ownerOnly);
    return file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace

const OpenVpnAuthority &OpenVpnAuthority::instance()
{
    static OpenVpnAuthority authority;
    return authority;
}

OpenVpnAuthority::OpenVpnAuthority()
    : _folder(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/devpanel-openvpn-XXXXXX")))
{
    if (!make()) {
        _caCertificate.clear();
        qWarning("devpanel: no OpenVPN certificate authority, profiles go out without a CA: %s", qPrintable(_error));
    }
}

OpenVpnAuthority::~OpenVpnAuthority() = default;

QString OpenVpnAuthority::folder() const
{
    return _folder->path();
}

bool OpenVpnAuthority::make()
{
    if (!_folder->isValid()) {
        _error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty()) {
        _error = QStringLiteral("the openssl program was not found");
        return false;
    }
    const QString dir = folder();
    const QStringList p256 = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                              QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes")};
    // The node's extensions: what "remote-cert-tls server" checks.
    const QByteArray nodeExtensions = "basicConstraints=CA:FALSE\n"
                                      "keyUsage=critical,digitalSignature,keyAgreement\n"
                                      "extendedKeyUsage=serverAuth\n"
                                      "subjectKeyIdentifier=hash\n"
                                      "authorityKeyIdentifier=keyid\n";
    const bool made =
        openssl(program, dir,
                QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + p256
                    + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                  QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("3650"),
                                  QStringLiteral("-subj"), QStringLiteral("/CN=DuvuzERO development CA"),
                                  QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                  QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
        && openssl(program, dir,
                   QStringList{QStringLiteral("req"), QStringLiteral("-new")} + p256
                       + QStringList{QStringLiteral("-keyout"), QStringLiteral("node.key"), QStringLiteral("-out"),
                                     QStringLiteral("node.csr"), QStringLiteral("-subj"),
                                     QStringLiteral("/CN=") + nodeName()})
        && writeFile(dir + QStringLiteral("/node.ext"), nodeExtensions)
        && openssl(program, dir,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("node.csr"),
                    QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-set_serial"), QStringLiteral("2"), QStringLiteral("-days"), QStringLiteral("825"),
                    QStringLiteral("-extfile"), QStringLiteral("node.ext"), QStringLiteral("-out"),
                    QStringLiteral("node.crt")});
    if (!made) {
        _error = QStringLiteral("openssl could not make the certificates");
        return false;
    }
    QFile ca(caCertificatePath());
    if (!ca.open(QIODevice::ReadOnly)) {
        _error = QStringLiteral("the CA certificate cannot be read");
        return false;
    }
    _caCertificate = QString::fromLatin1(ca.readAll());
    if (!_caCertificate.startsWith(QLatin1String("-----BEGIN CERTIFICATE-----"))) {
        _error = QStringLiteral("the CA certificate is not PEM");
        return false;
    }
    QFile::remove(dir + QStringLiteral("/node.csr"));
    return true;
}

}  // namespace duvuzero::devpanel
