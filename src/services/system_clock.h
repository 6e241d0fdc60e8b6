#pragma once

#include "services/clock.h"

// The computer's own clock and time zone.
class SystemClock final : public Clock
{
public:
    Instant now() const override;
    QTimeZone timeZone() const override;
};
