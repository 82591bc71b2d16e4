#pragma once
// The message bars that end a failed connect.
#include "core/view_ref.h"

namespace duvuzero {

enum class SingboxFailure { none, permissionDenied, fullMaskUnavailable, connectionFailed };

// Shows the bar for `failure` over `view` while it is on screen.
void showSingboxFailure(const ViewRef &view, SingboxFailure failure);

// "Permission Denied": the platform refused the tunnel's privileges.
void showPermissionDenied(const ViewRef &view);

} // namespace duvuzero
