#pragma once
// The stored connection time: "connectTime" holds the local wall time at
// which a tunnel was declared connected, written as "2025-03-09 14:05:07.250"
// (three more digits when there are microseconds), and "connectedProtocol"
// the protocol's name. It is read back by the home timer and by the restore at start-up; text
// that is not such a time, or names a time before 1970 or in the future,
// counts as unreadable instead of becoming a nonsensical duration.
#include "core/clock.h"

#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

namespace duvuzero {

namespace keys {
inline const QString connectTime = QStringLiteral("connectTime");
inline const QString connectedProtocol = QStringLiteral("connectedProtocol");
} // namespace keys

// `time` in the stored form, in local time.
QString storedTimeText(WallTime time);

// The point in time the text names; none when unreadable (see above).
std::optional<WallTime> parseConnectTime(QStringView text, WallTime now);

// Whole seconds from the stored time to `now`; none when unreadable.
std::optional<std::chrono::seconds> connectedFor(QStringView text, WallTime now);

} // namespace duvuzero
