#include "services/scheduling/last_run_time.h"

#include "services/settings/settings_error.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

using namespace std::chrono;

namespace {

seconds offsetAt(Clock::Instant instant, const QTimeZone &zone)
{
    const qint64 msecs = floor<milliseconds>(instant).time_since_epoch().count();
    return seconds(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)));
}

} // namespace

QString LastRunTime::format(Clock::Instant instant, const QTimeZone &zone)
{
    // The wall-clock reading, counted as if it were UTC; QDateTime keeps only milliseconds.
    const Clock::Instant wall = instant + offsetAt(instant, zone);
    const sys_days day = floor<days>(wall);
    const year_month_day date{day};
    const hh_mm_ss<microseconds> time{wall - day};
    const auto fraction = time.subseconds().count();
    QString text =
        QString::asprintf("%04d-%02u-%02uT%02d:%02d:%02d.%03d", int(date.year()), unsigned(date.month()),
                          unsigned(date.day()), int(time.hours().count()), int(time.minutes().count()),
                          int(time.seconds().count()), int(fraction / 1000));
    if (fraction % 1000 != 0)
        text += QString::asprintf("%03d", int(fraction % 1000));
    return text;
}

Clock::Instant LastRunTime::parse(const QString &text, const QTimeZone &zone)
{
    // [0-9] rather than \d, which would take digits of any script.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral(
        "([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{3})([0-9]{3})?")));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        throw SettingsError::unreadableTime(text);
    const auto number = [&match](int part) {
        return match.capturedView(part).toInt();
    };
    const year_month_day date{year(number(1)), month(unsigned(number(2))), day(unsigned(number(3)))};
    if (!date.ok() || number(4) > 23 || number(5) > 59 || number(6) > 59)
        throw SettingsError::unreadableTime(text);
    const Clock::Instant wall = sys_days(date) + hours(number(4)) + minutes(number(5)) + seconds(number(6)) +
                                milliseconds(number(7)) + microseconds(match.hasCaptured(8) ? number(8) : 0);

    // The offsets in force a day either side: no zone changes its offset twice within two days.
    const seconds before = offsetAt(wall - days(1), zone);
    const seconds after = offsetAt(wall + days(1), zone);
    // When the clock was set back, the wall time came twice; the earlier one is taken.
    for (const seconds offset : {std::max(before, after), std::min(before, after)}) {
        const Clock::Instant candidate = wall - offset;
        if (offsetAt(candidate, zone) == offset)
            return candidate;
    }
    // A wall time the clock jumped over: read as a clock that was not moved forward would show it.
    return wall - before;
}
