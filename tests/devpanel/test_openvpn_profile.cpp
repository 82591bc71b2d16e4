// The development panel's OpenVPN profile is one openvpn accepts: it carries
// the panel's own CA, and openvpn gets past its option check to the
// management hold (where it would wait for its supervisor). The node
// material is signed by that CA for a server and kept owner-only; no private
// key goes out with a profile.

#include "dev_panel.h"
#include "openvpn_authority.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace duvuzero::devpanel;

namespace {

// Fetches a profile from a running DevPanel over HTTP and hands it to the real openvpn program,
// then checks the certificate authority's files on disk. post() carries both panel requests,
// registration first and then the fetch with the same account. The openvpn and openssl runs are
// child processes whose merged output serves as the failure message. The second test starts no
// panel and works directly on the shared OpenVpnAuthority instance. Each test skips what this
// machine cannot run.
const QString openvpnProgram = QStringLiteral("/usr/sbin/openvpn");

// POSTs `body` with the API token and answers the reply's JSON (discarded when none).
Json post(DevPanel &panel, const QString &path, const Json &body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(panel.baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The token is read from the panel's own options, so the request matches whatever token that
    // panel was set up with.
    request.setRawHeader("X-API-Token", panel.options().apiToken.toUtf8());
    QNetworkReply *reply = network.post(request, QByteArray::fromStdString(body.dump()));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

// Qt reports the owner's rights and the current user's rights as separate flags, so both sets are
// listed. The callers compare for equality, which makes a single group or other bit fail.
QFileDevice::Permissions ownerOnlyFile()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
}

}  // namespace

class TestOpenVpnProfile : public QObject {
    Q_OBJECT

private slots:
    void profilePassesOpenvpnsOptionCheck()
    {
        DevPanel panel;
        QVERIFY(panel.start() != 0);
        const Json account = {{"ip", "203.0.113.2"},
                              {"client_name", "user_5e6f7a8b_windows"},
                              {"password", "7d1f0c3e-5b2a-4c8e-9f61-0a2b3c4d5e6f"}};
        QVERIFY(post(panel, QStringLiteral("vpn/register-openvpn"), account).value("success", false));
        const Json fetched = post(panel, QStringLiteral("vpn/get-openvpn"), account);
        // A reply without "data" reads as null and stops the test here, before get<std::string>()
        // could throw on it.
        QVERIFY(fetched.value("data", Json()).is_string());
        const QByteArray profile = QByteArray::fromStdString(fetched["data"].get<std::string>());
        // The newlines in the pattern require the tag on a line of its own with the certificate
        // starting on the very next line.
        QVERIFY(profile.contains("\n<ca>\n-----BEGIN CERTIFICATE-----\n"));
        QVERIFY(profile.contains("-----END CERTIFICATE-----\n</ca>\n"));
        // The bare words also match PEM headers that name a key type, such as "BEGIN RSA PRIVATE
        // KEY".
        QVERIFY(!profile.contains("PRIVATE KEY"));

        // The skip comes after the checks on the profile's text, so those run even on a machine
        // without openvpn.
        if (::access(QFile::encodeName(openvpnProgram).constData(), X_OK) != 0)
            QSKIP("needs /usr/sbin/openvpn (scripts/setup installs it)");
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("profile.ovpn")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(profile);
        // Closing flushes the buffered bytes; openvpn, a separate process, could otherwise read an
        // incomplete profile.
        file.close();
        // Held at the management interface, openvpn touches no network and no device.
        QProcess openvpn;
        openvpn.setProcessChannelMode(QProcess::MergedChannels);
        // The management socket lives in the temporary folder, so no TCP port is taken. The device
        // type is given explicitly because the name "qimcheck0" does not begin with tun or tap,
        // and script security 1 keeps openvpn from running user-defined scripts.
        openvpn.start(openvpnProgram,
                      {QStringLiteral("--config"), file.fileName(), QStringLiteral("--management"),
                       folder.filePath(QStringLiteral("m.sock")), QStringLiteral("unix"),
                       QStringLiteral("--management-hold"), QStringLiteral("--management-query-passwords"),
                       QStringLiteral("--disable-dco"), QStringLiteral("--dev-type"), QStringLiteral("tun"),
                       QStringLiteral("--dev"), QStringLiteral("qimcheck0"), QStringLiteral("--script-security"),
                       QStringLiteral("1")});
        QVERIFY(openvpn.waitForStarted(5000));
        QByteArray output;
        // The wait also ends when the process exits, so a rejected profile fails at once and not
        // after 20 seconds. readAll() drains what it returns, hence the text is collected in
        // `output`.
        const bool held = QTest::qWaitFor(
            [&] {
                output += openvpn.readAll();
                return output.contains("Need hold release from management interface")
                    || openvpn.state() == QProcess::NotRunning;
            },
            20000);
        output += openvpn.readAll();
        // A held openvpn would wait on without end. It is killed and then waited for, so that the
        // QProcess is not destroyed while its process still runs.
        openvpn.kill();
        openvpn.waitForFinished(5000);
        // `held` is also true when openvpn merely exited, so the hold message itself has to be
        // looked for again.
        QVERIFY2(held && output.contains("Need hold release from management interface"), output.constData());
        QVERIFY(!output.contains("Options error"));
    }

    void nodeMaterialIsSignedForAServerAndOwnerOnly()
    {
        const OpenVpnAuthority &authority = OpenVpnAuthority::instance();
        // Without a usable authority there are no files to check, so the test is skipped with the
        // authority's own error as the reason.
        if (!authority.ready())
            QSKIP(qPrintable(QStringLiteral("no authority here: ") + authority.error()));
        // The folder needs the execute right as well, since a directory cannot be entered without
        // it; together this is mode 0700.
        QCOMPARE(QFile::permissions(authority.folder()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                     | QFileDevice::WriteUser | QFileDevice::ExeUser);
        // The CA's key is held to the same rule as the node's: whoever can read it can sign
        // further certificates.
        for (const QString &key :
             {authority.nodeKeyPath(), authority.folder() + QStringLiteral("/ca.key")})
            QCOMPARE(QFile::permissions(key), ownerOnlyFile());

        // What a client's "remote-cert-tls server" asks of the node: signed by
        // the CA, for a TLS server.
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(QStringLiteral("openssl"),
                     {QStringLiteral("verify"), QStringLiteral("-CAfile"), authority.caCertificatePath(),
                      QStringLiteral("-purpose"), QStringLiteral("sslserver"), authority.nodeCertificatePath()});
        // This is false on a timeout and also when openssl could not be started, so the exit code
        // below belongs to a finished run.
        QVERIFY(verify.waitForFinished(20000));
        QVERIFY2(verify.exitCode() == 0, verify.readAll().constData());
    }
};

QTEST_GUILESS_MAIN(TestOpenVpnProfile)
#include "test_openvpn_profile.moc"
