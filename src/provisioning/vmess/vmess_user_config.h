#pragma once
// A VMess account on one node, as the panel's "data" object gives it.
// Holds a credential (uuid): never written to the log.
#include "core/json.h"

#include <QString>

#include <optional>

namespace duvuzero {

struct VmessUserConfig {
    QString username;
    QString port = QStringLiteral("443");
    QString path;
    QString serverIp;
    QString uuid;
    QString vmessUrl;
    std::optional<QString> message;
    std::optional<bool> success;

    // Fails with a RecordError when `object` is no object or a member has
    // another JSON type than its field.
    static VmessUserConfig fromJson(const Json &object);
    Json toJson() const;
};

} // namespace duvuzero
