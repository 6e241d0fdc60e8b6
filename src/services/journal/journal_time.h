#pragma once

#include "services/clock.h"

#include <QDateTime>
#include <chrono>

namespace JournalTime {

// The clock's present moment as the journal keeps dates: in UTC, to the millisecond.
inline QDateTime dateOf(const Clock &clock)
{
    const auto since = clock.now().time_since_epoch();
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count(), Qt::UTC);
}

// Real time, as the file system stamps the files it changes.
inline qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace JournalTime
