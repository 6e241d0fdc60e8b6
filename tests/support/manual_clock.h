#pragma once

#include "services/clock.h"

// A clock that stands still until a test moves it, in a zone with daylight-saving time.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(Instant now, QTimeZone zone = QTimeZone("Europe/Berlin"))
        : m_now(now)
        , m_zone(std::move(zone))
    {}

    Instant now() const override { return m_now; }
    QTimeZone timeZone() const override { return m_zone; }

    void set(Instant now) { m_now = now; }

private:
    Instant m_now;
    QTimeZone m_zone;
};
