#pragma once
// The log forms of what the panel sends and answers: header lists with
// credential values as "<redacted>", and bodies with credentials (members
// named like passwords, tokens, keys and tunnel configurations, and any text
// that carries key material) as "<redacted>".
#include "panel/http_types.h"

#include <QString>
#include <QStringList>

#include <string>

namespace duvuzero {

QString headersForLog(const HeaderList &headers);

// A JSON body with its credentials redacted. A body that opens like JSON but
// does not parse (cut short, or nested too deep) is logged by its size only:
// it may hold credentials that could not be found; so is a text body that
// carries key material. Any other text body is logged as it came.
QString bodyForLog(const QString &body);

// Whether a JSON member of this name holds a credential the log must not show.
bool isCredentialMember(const std::string &key);

// Whether a text carries key material: a PEM private key, an OpenVPN static
// key or inline key block, a WireGuard private or preshared key, or a VLESS
// or VMess share link (which holds the account's id).
bool holdsKeyMaterial(const QString &text);

// `text` with every non-empty one of `secrets` replaced by "<redacted>".
QString withoutSecrets(QString text, const QStringList &secrets);

} // namespace duvuzero
