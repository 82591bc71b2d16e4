#pragma once
// Deleting the signed-in account on the panel: one DELETE request with the
// stored access token, at most 20 seconds, and the message bar that tells
// the user how it ended.
#include "core/clock.h"
#include "core/json.h"
#include "core/view_ref.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace duvuzero::accountDeletion {

inline constexpr Millis deleteLimit{20000};
// The deletion's bars stay a little longer than the usual two seconds.
inline constexpr Millis barShownFor{3000};

// Whether the panel took the deletion: a 2xx status, or a body object whose
// "status" or "success" is true, whatever the status.
bool accepted(int status, const std::optional<Json> &body);
// The text shown when the panel refused: the body object's "message" as
// text, else "Failed to delete account".
QString refusalMessage(const std::optional<Json> &body);

// Sends the request and shows the outcome over `view`. True when the panel
// accepted the deletion; never fails towards the caller.
QCoro::Task<bool> deleteAccountNow(ViewRef view);

} // namespace duvuzero::accountDeletion
