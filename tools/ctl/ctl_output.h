#pragma once
// What duvuzero-ctl prints of the client's answer.
#include "core/json.h"

#include <QString>

namespace duvuzero {

// --json: the answer without its "ok" (the exit code tells it), one line.
QString ctlJsonText(const Json &reply);
// For people: the status lines, or the refusal's reason.
QString ctlPlainText(const Json &reply, bool statusCommand);

} // namespace duvuzero
