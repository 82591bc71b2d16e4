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
