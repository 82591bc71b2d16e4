#pragma once
// The development panel's own certificate authority for OpenVPN, so the
// profiles it hands out are ones openvpn accepts: a CA, and a node
// certificate signed by it for a development node to serve with (its
// extendedKeyUsage is serverAuth, which the profiles' "remote-cert-tls
// server" asks for). Made once per process with the openssl program, in an
// owner-only folder that goes when the process ends. The private keys stay
// in that folder: they are never served, printed or logged.

#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QTemporaryDir;
QT_END_NAMESPACE

namespace duvuzero::devpanel {

class OpenVpnAuthority {
public:
    // The process's authority, made on first use.
    static const OpenVpnAuthority &instance();
    ~OpenVpnAuthority();
    OpenVpnAuthority(const OpenVpnAuthority &) = delete;
    OpenVpnAuthority &operator=(const OpenVpnAuthority &) = delete;

    bool ready() const { return !_caCertificate.isEmpty(); }
    // Why the authority could not be made (empty when ready).
    QString error() const { return _error; }
    // The CA certificate as PEM text, for the profiles' <ca> block.
    QString caCertificate() const { return _caCertificate; }

    QString folder() const;
    QString caCertificatePath() const { return folder() + QStringLiteral("/ca.crt"); }
    QString nodeCertificatePath() const { return folder() + QStringLiteral("/node.crt"); }
    QString nodeKeyPath() const { return folder() + QStringLiteral("/node.key"); }

    // The common name of the node certificate.
    static QString nodeName() { return QStringLiteral("duvuzero-dev-node"); }

private:
    OpenVpnAuthority();
    bool make();

    std::unique_ptr<QTemporaryDir> _folder;
    QString _caCertificate;
    QString _error;
};

}  // namespace duvuzero::devpanel
