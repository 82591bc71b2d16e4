#pragma once
#include <QString>

namespace duvuzero {

// The computer's host name.
QString hostName();

} // namespace duvuzero
