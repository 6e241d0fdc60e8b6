#pragma once

#include "services/clock.h"

#include <QString>

// The stored time of the last automatic run: the local date and time, without a zone, as
// "YYYY-MM-DDTHH:MM:SS.mmm" followed by three digits of microseconds when they are not all zero.
class LastRunTime
{
public:
    static QString format(Clock::Instant instant, const QTimeZone &zone);
    // Reads exactly the form format() writes, as a local time in the zone given; throws SettingsError
    // for any other text.
    static Clock::Instant parse(const QString &text, const QTimeZone &zone);
};
