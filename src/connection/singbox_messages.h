#pragma once
// The message bars that end a failed connect.
#include "core/view_ref.h"

namespace duvuzero {

// `refused`: the sing-box found cannot run the connection, or refused its
// settings at start; the bar tells the reason.
enum class SingboxFailure { none, permissionDenied, fullMaskUnavailable, connectionFailed, refused };

// Shows the bar for `failure` over `view` while it is on screen; `reason`
// is the text of a refusal.
void showSingboxFailure(const ViewRef &view, SingboxFailure failure, const QString &reason = {});

// "Permission Denied": the platform refused the tunnel's privileges.
void showPermissionDenied(const ViewRef &view);

} // namespace duvuzero
