#include "connection/connect_time.h"

#include "panel/iso_date_time.h"

#include <QDateTime>
#include <QRegularExpression>

namespace duvuzero {

namespace {

// Exactly the stored form: date, one blank, time with milliseconds and
// optionally three digits of microseconds.
const QRegularExpression &storedForm()
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}(\\d{3})?$"));
    return form;
}

int localYear(WallTime time)
{
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(millis.count()).date().year();
}

} // namespace

QString storedTimeText(WallTime time)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    const qint64 millis = micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
    const qint64 extra = micros - millis * 1000;
    QString text = QDateTime::fromMSecsSinceEpoch(millis).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (extra != 0)
        text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    return text;
}

std::optional<WallTime> parseConnectTime(QStringView text, WallTime now)
{
    const QRegularExpressionMatch match = storedForm().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const std::optional<IsoDateTime> parsed = IsoDateTime::parse(text);
    if (!parsed || parsed->isUtc)
        return std::nullopt;
    // The year must come back as written: a time point that cannot hold the
    // date would otherwise wrap to another century.
    if (localYear(parsed->time) != match.capturedView(1).toInt())
        return std::nullopt;
    if (parsed->time < WallTime{} || parsed->time > now)
        return std::nullopt;
    return parsed->time;
}

std::optional<std::chrono::seconds> connectedFor(QStringView text, WallTime now)
{
    const std::optional<WallTime> since = parseConnectTime(text, now);
    if (!since)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(now - *since);
}

} // namespace duvuzero
