/*
 * Reads ISO-8601 texts into microsecond instants and writes them back. parse runs a Cursor over
 * the text through readDate, readTime and readZone, checks the ranges, and only then converts:
 * zoned text by its offset, text without a zone through the system's time zone. The isUtc flag
 * remembers which of the two it was, and toIso8601 uses it to choose between UTC with a "Z" and
 * local wall time without a mark.
 */
#include "panel/iso_date_time.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstdlib>

namespace duvuzero {

namespace {

using namespace std::chrono;

// The defaults stand for parts the text leaves out, so a date alone means midnight. While zoned is
// false, the time is local.
struct Fields {
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int micros = 0;
    bool zoned = false;
    int offsetMinutes = 0; // east of UTC
};

// A cursor over the text; every reader answers false when the text does not
// continue as asked, and then the whole parse fails.
class Cursor {
public:
    explicit Cursor(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }
    bool peekDigit() const { return !atEnd() && isDigit(m_text[m_pos]); }

    bool take(QChar wanted)
    {
        // The end is tested as well because peek() gives a null character there, which would match
        // a wanted null.
        if (peek() != wanted || atEnd())
            return false;
        ++m_pos;
        return true;
    }

    // Position and value change only after all the digits have been read, so a failed call leaves
    // both as they were.
    bool digits(int count, int &value)
    {
        if (m_text.size() - m_pos < count)
            return false;
        int result = 0;
        for (int index = 0; index < count; ++index) {
            const QChar digit = m_text[m_pos + index];
            if (!isDigit(digit))
                return false;
            result = result * 10 + digit.unicode() - u'0';
        }
        m_pos += count;
        value = result;
        return true;
    }

    // One or more digits read as a fraction of a second, in microseconds.
    bool fraction(int &micros)
    {
        if (!peekDigit())
            return false;
        int result = 0;
        int read = 0;
        // Digits past the sixth are consumed but dropped: ".1234567" gives 123456. Shorter
        // fractions are padded below, so ".5" gives 500000.
        while (peekDigit()) {
            if (read < 6)
                result = result * 10 + m_text[m_pos].unicode() - u'0';
            ++read;
            ++m_pos;
        }
        for (; read < 6; ++read)
            result *= 10;
        micros = result;
        return true;
    }

private:
    // ASCII digits only: QChar::isDigit() also accepts those of other scripts, for which
    // subtracting u'0' gives no digit value.
    static bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    QStringView m_text;
    qsizetype m_pos = 0;
};

bool readDate(Cursor &cursor, Fields &fields)
{
    if (!cursor.digits(4, fields.year))
        return false;
    // The first dash decides the form: "2024-03-05" and "20240305" pass, while the mixed
    // "2024-0305" is refused.
    const bool extended = cursor.take(u'-');
    if (!cursor.digits(2, fields.month))
        return false;
    if (extended && !cursor.take(u'-'))
        return false;
    return cursor.digits(2, fields.day);
}

bool readTime(Cursor &cursor, Fields &fields)
{
    if (!cursor.digits(2, fields.hour))
        return false;
    const bool extended = cursor.take(u':');
    if (!cursor.digits(2, fields.minute))
        return false;
    // Seconds may be missing in either form. Without colons only another digit announces them, so
    // "1015+02" goes straight on to the zone. A fraction is accepted only after seconds.
    const bool hasSeconds = extended ? cursor.take(u':') : cursor.peekDigit();
    if (hasSeconds) {
        if (!cursor.digits(2, fields.second))
            return false;
        if (cursor.take(u'.') || cursor.take(u','))
            return cursor.fraction(fields.micros);
    }
    return true;
}

// Having no zone is a success that leaves zoned false; stray characters are caught by the caller's
// end check. "+0530" gives 330 minutes and "-08" gives -480.
bool readZone(Cursor &cursor, Fields &fields)
{
    if (cursor.take(u'Z') || cursor.take(u'z')) {
        fields.zoned = true;
        return true;
    }
    int sign = 0;
    if (cursor.take(u'+'))
        sign = 1;
    else if (cursor.take(u'-'))
        sign = -1;
    else
        return true;
    int hours = 0;
    int minutes = 0;
    if (!cursor.digits(2, hours))
        return false;
    if (cursor.take(u':')) {
        if (!cursor.digits(2, minutes))
            return false;
    } else if (cursor.peekDigit() && !cursor.digits(2, minutes)) {
        return false;
    }
    if (hours > 23 || minutes > 59)
        return false;
    fields.zoned = true;
    fields.offsetMinutes = sign * (hours * 60 + minutes);
    return true;
}

// Must pass before parse converts anything. It refuses days the calendar lacks, such as
// 2023-02-29, and also hour 24 and second 60.
bool inRange(const Fields &fields)
{
    const year_month_day date{year{fields.year}, month{unsigned(fields.month)}, day{unsigned(fields.day)}};
    return date.ok() && fields.hour <= 23 && fields.minute <= 59 && fields.second <= 59;
}

std::optional<Fields> readFields(QStringView text)
{
    Cursor cursor(text);
    Fields fields;
    if (!readDate(cursor, fields))
        return std::nullopt;
    if (!cursor.atEnd()) {
        if (!(cursor.take(u'T') || cursor.take(u't') || cursor.take(u' ')))
            return std::nullopt;
        if (!readTime(cursor, fields) || !readZone(cursor, fields))
            return std::nullopt;
    }
    if (!cursor.atEnd() || !inRange(fields))
        return std::nullopt;
    return fields;
}

// The UTC instants the written form can hold: the years 0000 to 9999.
constexpr IsoDateTime::Time firstInstant{sys_days{year{0} / January / 1}};
constexpr IsoDateTime::Time lastInstant{sys_days{year{10000} / January / 1} - IsoDateTime::Micros(1)};

// An offset can push a valid text out of range: 0000-01-01T00:00+01:00 falls in the year before
// 0000 and is refused.
std::optional<IsoDateTime> utcWithinYears(IsoDateTime::Time time)
{
    if (time < firstInstant || time > lastInstant)
        return std::nullopt;
    return IsoDateTime{time, true};
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Years beyond four digits get a sign and six digits: 12024 becomes "+012024" and -5 becomes
// "-000005". The date reader above takes no such form.
QString yearText(int value)
{
    if (value >= 0 && value <= 9999)
        return QStringLiteral("%1").arg(value, 4, 10, QLatin1Char('0'));
    return (value < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        + QStringLiteral("%1").arg(std::abs(value), 6, 10, QLatin1Char('0'));
}

QString formatted(int yearValue, int monthValue, int dayValue, int hour, int minute, int second, int micros)
{
    QString text = yearText(yearValue) + u'-' + twoDigits(monthValue) + u'-' + twoDigits(dayValue) + u'T'
        + twoDigits(hour) + u':' + twoDigits(minute) + u':' + twoDigits(second) + u'.'
        + QStringLiteral("%1").arg(micros / 1000, 3, 10, QLatin1Char('0'));
    // Milliseconds are always written, microseconds only when needed: 500000 gives ".500" and
    // 500250 gives ".500250".
    if (micros % 1000 != 0)
        text += QStringLiteral("%1").arg(micros % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

} // namespace

std::optional<IsoDateTime> IsoDateTime::parse(QStringView text)
{
    const std::optional<Fields> fields = readFields(text);
    if (!fields)
        return std::nullopt;
    const Micros timeOfDay = hours(fields->hour) + minutes(fields->minute) + seconds(fields->second)
        + Micros(fields->micros);
    if (fields->zoned) {
        const sys_days date{year_month_day{year{fields->year}, month{unsigned(fields->month)},
                                           day{unsigned(fields->day)}}};
        // Offsets count east of UTC, so they are subtracted: 10:00+02:00 is 08:00 UTC.
        return utcWithinYears(Time{date} + timeOfDay - minutes(fields->offsetMinutes));
    }
    // Local wall time: the system's time zone decides the offset of that day.
    // QDate has no year 0, so local text of that year is refused; the other
    // years are written back from the same wall time, whatever its offset.
    const QDateTime wall(QDate(fields->year, fields->month, fields->day),
                         QTime(fields->hour, fields->minute, fields->second), Qt::LocalTime);
    if (!wall.isValid())
        return std::nullopt;
    // QTime holds no more than milliseconds, so the wall time is converted in whole seconds and
    // the microseconds are added afterwards.
    return IsoDateTime{Time{seconds(wall.toSecsSinceEpoch())} + Micros(fields->micros), false};
}

IsoDateTime IsoDateTime::utc(system_clock::time_point time)
{
    return IsoDateTime{floor<Micros>(time), true};
}

IsoDateTime IsoDateTime::local(system_clock::time_point time)
{
    return IsoDateTime{floor<Micros>(time), false};
}

QString IsoDateTime::toIso8601() const
{
    const Micros total = time.time_since_epoch();
    // Rounding down keeps micros within 0 to 999999 for times before 1970 too: one microsecond
    // before the epoch gives second -1 and 999999, written as 1969-12-31T23:59:59.999999Z.
    const seconds wholeSeconds = floor<seconds>(total);
    const int micros = int((total - wholeSeconds).count());
    if (isUtc) {
        const sys_seconds point{wholeSeconds};
        const sys_days date = floor<days>(point);
        const year_month_day ymd{date};
        const hh_mm_ss<seconds> clock{point - date};
        return formatted(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())),
                         int(clock.hours().count()), int(clock.minutes().count()),
                         int(clock.seconds().count()), micros)
            + u'Z';
    }
    // Uses the system's time zone at the moment of writing, so the same instant reads differently
    // after the zone has changed.
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(wholeSeconds.count(), Qt::LocalTime);
    const QDate date = wall.date();
    const QTime clock = wall.time();
    return formatted(date.year(), date.month(), date.day(), clock.hour(), clock.minute(), clock.second(),
                     micros);
}

} // namespace duvuzero
