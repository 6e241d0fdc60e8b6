/*
 * Drives a SortingProvider through whole operations and measures their time, longest stall,
 * journal size or memory. A sort chooses the folder, waits for the plan, switches the dry run off,
 * and only then starts the clock and waits for the coroutine. The variants differ in the services
 * or settings given to the provider beforehand. Sorts move files for real, so the folder is
 * changed afterwards, except where the undo puts it back.
 */
#include "tidora_runs.h"

#include "bench_failure.h"
#include "providers/sorting_provider.h"
#include "resident_size.h"
#include "services/journal/journal.h"
#include "services/journal/journal_location.h"
#include "stall_watch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <qcoro/qcorotask.h>

namespace {

void waitUntilScanned(SortingProvider &provider)
{
    if (!provider.isScanning())
        return;
    QEventLoop loop;
    // The signal also comes while the scan is still going on, so each one asks again. With the
    // loop as context, the connection ends when the loop is destroyed.
    QObject::connect(&provider, &SortingProvider::changed, &loop, [&] {
        if (!provider.isScanning())
            loop.quit();
    });
    loop.exec();
}

int totalMoved(const SortingProvider &provider)
{
    int moved = 0;
    for (const auto &entry : provider.categoryStats())
        moved += entry.second;
    return moved;
}

// Compares the status word for word, so a new wording in the provider must be copied here. The sum
// over the categories is checked against the plan as well.
void requireFullSort(const SortingProvider &provider, int planned)
{
    const QString expected = QStringLiteral("Successfully sorted %1 files!").arg(planned);
    if (provider.statusMessage() != expected || totalMoved(provider) != planned)
        BenchFailure::fail("Tidora's sort ended with \"" + provider.statusMessage().toStdString() +
                           "\", not \"" + expected.toStdString() + "\"");
}

} // namespace

TidoraRuns::Timing TidoraRuns::scan(const QString &folder, bool watchStalls)
{
    SortingProvider provider;
    StallWatch stalls;
    // The watch exists either way, but its timer adds system calls of its own and so runs just on
    // request.
    if (watchStalls)
        stalls.start();
    QElapsedTimer clock;
    clock.start();
    provider.setSelectedFolder(folder);
    waitUntilScanned(provider);
    Timing timing;
    // Read before anything else, so that stopping the watch and counting the files stay out of the
    // time.
    timing.milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    timing.longestStallMs = stalls.stop();
    timing.files = static_cast<int>(provider.previewFiles().size());
    return timing;
}

namespace {

// The first few files of the run that its undo did not put back, and why.
QString unrestored(qint64 run)
{
    // Opens the journal at the default place, which fits undo() because its provider is given no
    // other path.
    Journal journal(JournalLocation::defaultPath());
    const std::optional<Journal::RunFiles> files = journal.runFiles(run);
    if (!files)
        return QStringLiteral(": ") + journal.lastError();
    QString found;
    int listed = 0;
    for (const JournalFile &file : files->files) {
        // Files that the sort did not move have nothing to be put back, so they are not listed.
        if (file.outcome != JournalFile::Outcome::moved || file.undo == JournalFile::UndoOutcome::restored)
            continue;
        // The number in parentheses is the value of the undo outcome in its enumeration.
        found += QStringLiteral("; %1 (%2): %3")
                     .arg(QString::fromUtf8(file.destination))
                     .arg(static_cast<int>(file.undo))
                     .arg(file.undoReason);
        if (++listed == 5)
            break;
    }
    return found;
}

// Plans the folder and switches the dry run off, as the button finds it; gives the files planned.
int planForReal(SortingProvider &provider, const QString &folder)
{
    provider.setSelectedFolder(folder);
    waitUntilScanned(provider);
    // Switched off after the plan is there and before the caller's clock starts.
    provider.toggleDryRun(false);
    return static_cast<int>(provider.previewFiles().size());
}

// Plans the folder untimed, then times a real sort of the whole plan.
TidoraRuns::Timing timedSort(SortingProvider &provider, const QString &folder, bool watchStalls)
{
    const int planned = planForReal(provider, folder);
    StallWatch stalls;
    if (watchStalls)
        stalls.start();
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(provider.sortFiles());
    TidoraRuns::Timing timing;
    timing.milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    timing.longestStallMs = stalls.stop();
    // Checked after the clock is read; a partial sort ends the benchmark instead of giving a time
    // that looks good.
    requireFullSort(provider, planned);
    timing.files = planned;
    return timing;
}

} // namespace

TidoraRuns::Timing TidoraRuns::sort(const QString &folder, bool watchStalls)
{
    SortingProvider provider;
    return timedSort(provider, folder, watchStalls);
}

TidoraRuns::Timing TidoraRuns::sortIdentical(const QString &folder, IdenticalAction action)
{
    SortingProvider provider;
    // Set before the folder is chosen, so that the plan and the sort both run with it.
    provider.setIdenticalAction(action);
    planForReal(provider, folder);
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(provider.sortFiles());
    Timing timing;
    timing.milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // Both ways of dealing with a file count: 90 moved and 10 trashed give 100. The full-sort
    // check is left out because it wants every planned file moved.
    timing.files = provider.runSummary().moved + provider.runSummary().trashed;
    return timing;
}

TidoraRuns::Timing TidoraRuns::sortByRules(const QString &folder, const QString &rulesFile)
{
    SortingProviderServices services;
    services.rulesFile = rulesFile;
    SortingProvider provider(services);
    return timedSort(provider, folder, false);
}

TidoraRuns::Timing TidoraRuns::sortWithoutJournal(const QString &folder)
{
    SortingProviderServices services;
    // No folder can be made under a file: the journal fails at its first batch.
    services.journalPath = QStringLiteral("/dev/null/journal.sqlite");
    SortingProvider provider(services);
    const Timing timing = timedSort(provider, folder, false);
    // Had the journal been written after all, the time would include the cost this run is meant to
    // leave out.
    if (!provider.journalProblem())
        BenchFailure::fail("the sort without a journal wrote one");
    return timing;
}

TidoraRuns::Timing TidoraRuns::undo(const QString &folder, bool watchStalls)
{
    SortingProvider provider;
    // Gives the undo a complete run to work on; its file count is the number that must come back.
    const int planned = timedSort(provider, folder, false).files;
    const std::optional<qint64> run = provider.lastRunId();
    // Without a run id there is nothing to undo, and `run` is dereferenced below.
    if (!run)
        BenchFailure::fail("the sort was not journaled: " +
                           provider.journalProblem().value_or(QString()).toStdString());
    StallWatch stalls;
    if (watchStalls)
        stalls.start();
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(provider.undoRun(*run));
    Timing timing;
    timing.milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    timing.longestStallMs = stalls.stop();
    const QString expected = QStringLiteral("Successfully restored %1 files!").arg(planned);
    if (provider.statusMessage() != expected)
        BenchFailure::fail("Tidora's undo ended with \"" + provider.statusMessage().toStdString() + "\"" +
                           unrestored(*run).toStdString());
    timing.files = planned;
    return timing;
}

double TidoraRuns::journalBytesPerFile(const QString &folder, const QString &journalPath)
{
    // Declared outside the block, whose end destroys the provider before the journal is measured.
    int planned = 0;
    {
        SortingProviderServices services;
        services.journalPath = journalPath;
        SortingProvider provider(services);
        planned = timedSort(provider, folder, false).files;
    }
    // The last connection closed has written the log back into the database.
    const qint64 bytes =
        QFileInfo(journalPath).size() + QFileInfo(journalPath + QStringLiteral("-wal")).size();
    // A log file that is not there counts as zero bytes. A journal of 2,000,000 bytes after 10,000
    // files gives 200; the folder must hold something to sort.
    return static_cast<double>(bytes) / planned;
}

long long TidoraRuns::peakMemoryGrowth(const QString &folder)
{
    SortingProvider provider;
    // Work still queued from creating the provider is done first and so belongs to the idle size.
    QCoreApplication::processEvents();
    // A peak does not go down again, so anything larger that ran earlier in the process would hide
    // the growth; this needs a fresh process.
    const long long idle = ResidentSize::peakBytes();
    timedSort(provider, folder, false);
    return ResidentSize::peakBytes() - idle;
}
