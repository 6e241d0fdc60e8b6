#pragma once

#include <QTimeZone>
#include <chrono>

// Where the scheduler learns the time, so that tests can set it.
class Clock
{
public:
    using Instant = std::chrono::sys_time<std::chrono::microseconds>;

    virtual ~Clock() = default;

    virtual Instant now() const = 0;
    // The local time zone in force at this moment: the user may change it while the program runs.
    virtual QTimeZone timeZone() const = 0;
};
