#pragma once

#include "services/journal/journal.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <optional>

class Clock;
class InterruptedMove;
struct OpenFolder;
class FileSystem;

// Accounts for every file of runs that their program left unfinished, killed or crashed: the batch
// each was in the middle of is looked for on disk, its half-done moves are finished or taken back,
// and the journal is told where each file is. Runs on a worker thread, before any new run touches
// the folders concerned.
class JournalRecovery
{
    Q_DECLARE_TR_FUNCTIONS(JournalRecovery)

public:
    JournalRecovery(Journal &journal, FileSystem &fileSystem, const Clock &clock)
        : m_journal(journal)
        , m_fs(fileSystem)
        , m_clock(clock)
    {}

    // Settles every unfinished run whose program has ended. Gives the runs whose undo was cut short,
    // oldest first, for the caller to finish; none when the journal cannot be read.
    std::optional<QList<qint64>> recoverAll();

    // Settles the batches of the run that have intents but no outcomes, and ends a sort that its
    // program left running. The caller holds the run's lock. Gives why it could not, for the user.
    std::optional<QString> settle(const Journal::RunFiles &files);

    static bool hasOpenBatch(const Journal::RunFiles &files);

private:
    // Why a file taken aside by a move cut short came back under a name not its own.
    static QString putBackAs(const QByteArray &name);

    // Where a file an undo was taking out of the Trash is now; none while it is still there.
    JournalFile::UndoOutcome settleFromTrash(JournalFile &file, InterruptedMove &moves,
                                             const OpenFolder &folder);

    Journal &m_journal;
    FileSystem &m_fs;
    const Clock &m_clock;
};
