#pragma once
// A VLESS account on one node, as the panel's "data" object gives it.
// Holds credentials (uuid, REALITY values): never written to the log.
#include "core/json.h"

#include <QString>

#include <optional>

namespace duvuzero {

struct VlessUserConfig {
    QString username;
    QString port = QStringLiteral("443");
    QString publicKey;
    QString serverIp;
    QString shortId;
    QString sni;
    QString uuid;
    QString vlessUrl;
    std::optional<QString> message;
    std::optional<bool> success;

    // Fails with a RecordError when `object` is no object or a member has
    // another JSON type than its field.
    static VlessUserConfig fromJson(const Json &object);
    Json toJson() const;
};

} // namespace duvuzero
