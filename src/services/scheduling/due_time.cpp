#include "due_time.h"

#include <algorithm>

QString DueTime::inWords(qint64 milliseconds)
{
    // Whole minutes still ahead besides the one under way: a timer of an hour reads "in 59 minutes"
    // from its start, whether or not a millisecond has gone.
    const qint64 minutes = std::max<qint64>(0, milliseconds - 1) / 60000;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    if (minutes < 1)
        return tr("in less than a minute");
    if (minutes < 60)
        return minutes == 1 ? tr("in 1 minute") : tr("in %1 minutes").arg(minutes);
    if (hours < 24)
        return hours == 1 ? tr("in 1 hour") : tr("in %1 hours").arg(hours);
    return days == 1 ? tr("in 1 day") : tr("in %1 days").arg(days);
}
