#pragma once
// Key material for test profiles, which name it by placeholders ({ca},
// {cert}, {key}, {ta}, {tlscryptv2}, {pkcs12}, {crl}, {fingerprint}): text
// that only looks like it for the check, or real material made with the
// openssl and openvpn programs for openvpn itself to load.
#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

namespace duvuzero::testing {

using ProfileMaterial = QMap<QByteArray, QByteArray>;

inline ProfileMaterial fakeMaterial()
{
    return {
        {"{ca}", "-----BEGIN CERTIFICATE-----\nMIIBfakeCaCertificate0123456789abcdefABCDEF\n-----END CERTIFICATE-----"},
        {"{cert}", "-----BEGIN CERTIFICATE-----\nMIIBfakeClientCertificate0123456789abcdef\n-----END CERTIFICATE-----"},
        {"{key}", "-----BEGIN PRIVATE KEY-----\nMIGHfakePrivateKey0123456789abcdefABCDEF\n-----END PRIVATE KEY-----"},
        {"{ta}", "-----BEGIN OpenVPN Static key V1-----\n0123456789abcdef0123456789abcdef\n"
                 "-----END OpenVPN Static key V1-----"},
        {"{tlscryptv2}", "-----BEGIN OpenVPN tls-crypt-v2 client key-----\nfakeTlsCryptV2ClientKey0123456789\n"
                         "-----END OpenVPN tls-crypt-v2 client key-----"},
        {"{pkcs12}", "MIIFXAIBAzCCBRIGCSqGSIb3DQEHAaCCBQMEggT/fakePkcs12Bundle\n"
                     "MIIE+zCCA7IGCSqGSIb3DQEHBqCCA6MwggOfAgEA"},
        {"{crl}", "-----BEGIN X509 CRL-----\nMIGrMFICAQEwCgYIKoZIzj0EAwIwfakeRevocationList\n-----END X509 CRL-----"},
        {"{fingerprint}", "79:6A:BB:7F:76:E8:A4:F0:96:92:B6:7E:88:32:99:F8:"
                          "95:87:CF:BF:73:69:DD:EC:68:97:51:55:DF:4E:F9:CA"},
    };
}

inline QByteArray filled(QByteArray profile, const ProfileMaterial &material)
{
    for (auto it = material.begin(); it != material.end(); ++it)
        profile.replace(it.key(), it.value());
    return profile;
}

namespace material_detail {

inline bool run(const QString &folder, const QString &program, const QStringList &arguments,
                QByteArray *output = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

} // namespace material_detail

// A CA, a client certificate it signed with its key, an empty revocation
// list, the client's PKCS#12 bundle, a static key and a tls-crypt-v2 client
// key, made in `folder`; none when a program is missing or fails.
inline std::optional<ProfileMaterial> realMaterial(const QString &folder)
{
    using material_detail::run;
    const QString openssl = QStringLiteral("openssl");
    const QString openvpn = QStringLiteral("/usr/sbin/openvpn");
    const QStringList newKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
    {
        QFile config(folder + QStringLiteral("/ca.cnf"));
        QFile index(folder + QStringLiteral("/index.txt"));
        QFile number(folder + QStringLiteral("/crlnumber"));
        if (!config.open(QIODevice::WriteOnly) || !index.open(QIODevice::WriteOnly)
            || !number.open(QIODevice::WriteOnly))
            return std::nullopt;
        config.write("[ca]\ndefault_ca = own\n[own]\ndatabase = index.txt\ncrlnumber = crlnumber\n"
                     "default_md = sha256\ndefault_crl_days = 36500\n");
        number.write("01\n");
    }
    QByteArray fingerprint;
    const bool made =
        run(folder, openssl,
            QStringList{"req", "-x509"} + newKey
                + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "36500", "-subj", "/CN=Test CA"})
        && run(folder, openssl,
               QStringList{"req"} + newKey
                   + QStringList{"-keyout", "client.key", "-out", "client.csr", "-subj", "/CN=client"})
        && run(folder, openssl,
               {"x509", "-req", "-in", "client.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "client.crt", "-days", "36500"})
        && run(folder, openssl,
               {"ca", "-gencrl", "-keyfile", "ca.key", "-cert", "ca.crt", "-out", "crl.pem", "-config", "ca.cnf"})
        && run(folder, openssl,
               {"pkcs12", "-export", "-inkey", "client.key", "-in", "client.crt", "-certfile", "ca.crt", "-passout",
                "pass:", "-out", "client.p12"})
        && run(folder, openvpn, {"--genkey", "secret", "ta.key"})
        && run(folder, openvpn, {"--genkey", "tls-crypt-v2-server", "v2server.key"})
        && run(folder, openvpn, {"--genkey", "tls-crypt-v2-client", "v2client.key", "--tls-crypt-v2", "v2server.key"})
        && run(folder, openssl, {"x509", "-in", "ca.crt", "-noout", "-fingerprint", "-sha256"}, &fingerprint);
    if (!made || !fingerprint.contains('='))
        return std::nullopt;
    const auto file = [&](const char *name) { return material_detail::contents(folder + QLatin1Char('/') + name); };
    QFile bundle(folder + QStringLiteral("/client.p12"));
    if (!bundle.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray pkcs12;
    const QByteArray base64 = bundle.readAll().toBase64();
    for (qsizetype at = 0; at < base64.size(); at += 64)
        pkcs12 += base64.mid(at, 64) + (at + 64 < base64.size() ? "\n" : "");
    return ProfileMaterial{
        {"{ca}", file("ca.crt")},
        {"{cert}", file("client.crt")},
        {"{key}", file("client.key")},
        {"{ta}", file("ta.key")},
        {"{tlscryptv2}", file("v2client.key")},
        {"{pkcs12}", pkcs12},
        {"{crl}", file("crl.pem")},
        {"{fingerprint}", fingerprint.mid(fingerprint.indexOf('=') + 1).trimmed()},
    };
}

} // namespace duvuzero::testing
