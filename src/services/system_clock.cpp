/*
 * Reads the system's wall clock, cut to whole microseconds, and its time zone.
 */
#include "services/system_clock.h"

SystemClock::Instant SystemClock::now() const
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

QTimeZone SystemClock::timeZone() const
{
    return QTimeZone::systemTimeZone();
}
