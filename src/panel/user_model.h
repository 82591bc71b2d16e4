#pragma once
// The signed-in e-mail account as the panel's user endpoint reports it.
#include "core/json.h"
#include "panel/iso_date_time.h"

#include <QString>

#include <optional>

namespace duvuzero {

struct UserModel {
    qint64 id = 0;
    QString appAccountToken;
    QString name;
    QString slug;
    QString email;
    // Empty also when the panel sent text that is not a date-time.
    std::optional<IsoDateTime> emailVerifiedAt;
    IsoDateTime createdAt;
    // Empty for anything but a JSON integer.
    std::optional<qint64> resellerId;

    // Throws RecordError; "created_at" is required.
    static UserModel fromJson(const Json &object);
    Json toJson() const;
};

} // namespace duvuzero
