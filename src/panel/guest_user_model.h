#pragma once
// The generated guest account as the panel's guest-user endpoint reports it.
#include "core/json.h"

#include <QString>

#include <optional>

namespace duvuzero {

struct GuestUser {
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> email;

    // Throws RecordError. Also checks, without keeping them, that
    // "app_account_token" is text and "is_guest" and "is_temporary" are flags.
    static GuestUser fromJson(const Json &object);
};

} // namespace duvuzero
