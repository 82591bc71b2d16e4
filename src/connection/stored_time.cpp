/*
 * Turns a wall-clock time into local-time text: QDateTime writes the milliseconds, and leftover
 * microseconds are appended by hand.
 */
#include "connection/stored_time.h"

#include <QDateTime>

namespace duvuzero {

QString storedTimeText(WallTime time)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    // Floors where division truncates: -1 µs gives millis -1 and extra 999.
    const qint64 millis = micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
    const qint64 extra = micros - millis * 1000;
    QString text = QDateTime::fromMSecsSinceEpoch(millis).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (extra != 0)
        text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    return text;
}

} // namespace duvuzero
