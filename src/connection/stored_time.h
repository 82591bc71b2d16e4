#pragma once
// The stored connection time: "connectTime" holds the local time at which a
// tunnel was declared connected, "connectedProtocol" the protocol's name.
#include "core/clock.h"

#include <QString>

namespace duvuzero {

namespace keys {
inline const QString connectTime = QStringLiteral("connectTime");
inline const QString connectedProtocol = QStringLiteral("connectedProtocol");
} // namespace keys

// "2025-03-09 14:05:07.250", with three more digits of microseconds only
// when they are not zero ("2025-03-09 14:05:07.250417"); local time.
QString storedTimeText(WallTime time);

} // namespace duvuzero
