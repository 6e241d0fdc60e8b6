#include "providers/run_result_text.h"

#include <QStringList>

QString RunResultText::ofSort(const Counts &counts)
{
    const qint64 moved = counts.moved;
    const qint64 failed = counts.failed;
    const qint64 inUse = counts.inUse;
    if (counts.identical > 0 || counts.trashed > 0)
        return withIdentical(counts);
    if (counts.stopped)
        return failed > 0 ? tr("Sorted %1 files, %2 failed, stopped").arg(moved).arg(failed)
                          : tr("Sorted %1 files, stopped").arg(moved);
    if (inUse > 0)
        return failed > 0 ? tr("Sorted %1 files, %2 failed, %3 in use left in place")
                                .arg(moved)
                                .arg(failed)
                                .arg(inUse)
                          : tr("Sorted %1 files, %2 in use left in place").arg(moved).arg(inUse);
    return failed > 0 ? tr("Sorted %1 files, %2 failed").arg(moved).arg(failed)
                      : tr("Successfully sorted %1 files!").arg(moved);
}

QString RunResultText::ofUndo(qint64 restored, qint64 notRestored)
{
    return notRestored > 0 ? tr("Restored %1 files, %2 failed").arg(restored).arg(notRestored)
                           : tr("Successfully restored %1 files!").arg(restored);
}

// The texts that came with identical files name each count apart, in plural forms.
QString RunResultText::withIdentical(const Counts &counts)
{
    const auto n = [](qint64 count) {
        return static_cast<int>(std::min<qint64>(count, INT_MAX));
    };
    QStringList parts{tr("Sorted %1 files").arg(counts.moved)};
    if (counts.failed > 0)
        parts.append(tr("%n failed", nullptr, n(counts.failed)));
    if (counts.inUse > 0)
        parts.append(tr("%n in use left in place", nullptr, n(counts.inUse)));
    if (counts.identical > 0)
        parts.append(tr("%n identical left in place", nullptr, n(counts.identical)));
    if (counts.trashed > 0)
        parts.append(tr("%n identical moved to the Trash", nullptr, n(counts.trashed)));
    if (counts.stopped)
        parts.append(tr("stopped"));
    return parts.join(QStringLiteral(", "));
}
