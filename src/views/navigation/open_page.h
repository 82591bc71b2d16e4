#pragma once
// Opening a page on top of the screen stack by name from a tap.
#include "core/view_ref.h"

#include <QString>

namespace duvuzero {

// Pushes `screen`. A page this build does not have (its work has not landed
// yet) is not pushed: a message bar over `view` says it is coming.
void openPage(const QString &screen, ViewRef view);

} // namespace duvuzero
