/*
 * Writes the journal's side of a sort run in spans of files that may cover several batches.
 * beforeBatch() begins the run at the first batch and writes intents when a batch starts a new
 * span; afterBatch() fills the outcomes into the same records in memory, and writeSpan() stores
 * them once the span's last batch is done or the run is cut short. finish() stores what is left
 * and ends the run. After a failed write the batch calls do nothing, and finish() marks the run
 * incomplete.
 */
#include "services/journal/sort_run_journal.h"

#include "services/clock.h"
#include "services/files/file_name_codec.h"
#include "services/journal/journal_codec.h"
#include "services/journal/journal_lock.h"
#include "services/journal/journal_time.h"

#include <QMutexLocker>
#include <chrono>

namespace {

// The arrays of known folders and devices hold seven entries, so the values must stay from 0 to 6.
std::size_t indexOf(FileCategory category)
{
    return static_cast<std::size_t>(category);
}

// The files journaled together, in one transaction before their moves and one after them: several
// batches of moves, since each commit costs far more than the few bytes a file adds to it.
constexpr qsizetype spanSize = 1024;

Journal::CategoryCounts noCounts()
{
    Journal::CategoryCounts counts;
    for (std::size_t c = 0; c < counts.size(); ++c)
        counts[c].category = static_cast<FileCategory>(c);
    return counts;
}

} // namespace

SortRunJournal::SortRunJournal(std::shared_ptr<Journal> journal, std::shared_ptr<FileSystem> fileSystem,
                               std::shared_ptr<const SortJob> job, RunOrigin origin,
                               std::shared_ptr<Clock> clock)
    : m_journal(std::move(journal))
    , m_fileSystem(std::move(fileSystem))
    , m_job(std::move(job))
    , m_origin(origin)
    , m_clock(std::move(clock))
{}

SortRunJournal::~SortRunJournal()
{
    if (m_opened)
        m_fileSystem->closeFolder(m_folder);
}

std::optional<qint64> SortRunJournal::runId() const
{
    const qint64 id = m_runId.load();
    return id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

std::optional<QString> SortRunJournal::problem() const
{
    QMutexLocker lock(&m_mutex);
    return m_problem;
}

void SortRunJournal::drop(const QString &error)
{
    // Only the worker thread's calls use this flag, so it needs no lock; the text below is read
    // from other threads.
    m_dropped = true;
    QMutexLocker lock(&m_mutex);
    m_problem = Journal::tr("the journal %1 cannot be written: %2").arg(m_journal->path(), error);
}

bool SortRunJournal::start()
{
    m_started = true;
    if (!m_journal->open()) {
        drop(m_journal->lastError());
        return false;
    }
    // Taken before the run is begun, because its token goes into the run as the owner: a later
    // undo looks at that lock to tell whether an unfinished run still has its program.
    m_lock = JournalLock::take(m_journal->path());
    if (!m_lock) {
        drop(Journal::tr("its lock file cannot be made"));
        return false;
    }
    const QString &folder = m_job->entry(0).folder();
    m_opened = m_fileSystem->openFolder(folder, m_folder) == 0;
    const std::optional<qint64> id =
        m_journal->beginRun(folder, m_origin, m_job->size(), JournalTime::dateOf(*m_clock), m_lock->token());
    if (!id) {
        drop(m_journal->lastError());
        return false;
    }
    m_runId.store(*id);
    return true;
}

quint64 SortRunJournal::folderDevice(FileCategory category)
{
    quint64 &device = m_folderDevices[indexOf(category)];
    // 0 is not kept as an answer: the folder is looked for again at each call until it is there,
    // as the run's own moves may have made it since.
    if (device == 0 && m_opened) {
        const FileSystem::Status status = m_fileSystem->status(m_folder, JournalCodec::folderName(category));
        if (status.isDirectory())
            device = status.identity.device;
    }
    return device;
}

void SortRunJournal::beforeBatch(qsizetype begin, qsizetype end)
{
    if (m_dropped || m_stopped || (!m_started && !start()))
        return;
    // Set ahead of the early return below, as afterBatch() needs the end of this batch to tell
    // whether it was cut short.
    m_batchEnd = end;
    // Journaled already, with the batches before it in the same span.
    if (begin < m_spanEnd)
        return;
    m_spanBegin = begin;
    // With 5000 files and batches of 256, the first span is 0 to 1024, and the batches from 256,
    // 512 and 768 write nothing here; the last span, from 4096, ends at 5000. A batch that begins
    // in a span must end in it, as m_files holds only the span.
    m_spanEnd = std::min(std::max(begin + spanSize, end), m_job->size());
    m_counts = noCounts();
    m_files.clear();
    m_files.reserve(static_cast<std::size_t>(m_spanEnd - begin));
    quint8 created = 0;
    for (qsizetype i = begin; i < m_spanEnd; ++i) {
        const FileMoveOperation &entry = m_job->entry(i);
        JournalFile file;
        file.name = FileNameCodec::encode(entry.fileName());
        file.category = entry.category().category;
        file.identity = entry.identity();
        // A rename on one disk keeps the identity, so the source's stands until afterBatch()
        // learns of another.
        file.placed = file.identity;
        if (entry.link())
            file.linkText = entry.link()->text;
        if (!entry.ruleName().isEmpty() || entry.destinationFolder() != entry.category().folderName) {
            placedByRule(entry, file);
            m_files.push_back(std::move(file));
            continue;
        }
        const std::size_t category = indexOf(file.category);
        // A folder missing now is made by this run, which the undo then takes away when it is empty.
        if (!m_folderKnown[category]) {
            // Looked at ahead of the category's first moves, which may make the folder. Category 2
            // missing sets 1 << 2, so 4.
            m_folderKnown[category] = true;
            if (folderDevice(file.category) == 0)
                created |= static_cast<quint8>(1u << category);
        }
        m_files.push_back(std::move(file));
    }
    if (!m_journal->writeIntents(*runId(), begin, JournalCodec::encodeIntents(m_files), created,
                                 JournalTime::nowNs()))
        drop(m_journal->lastError());
}

void SortRunJournal::placedByRule(const FileMoveOperation &entry, JournalFile &file)
{
    file.folder = FileNameCodec::encode(entry.destinationFolder());
    file.rule = entry.ruleName();
    // Counted for the folder's first file only: by a later span the run itself may have made the
    // folder.
    if (m_rulesFolders.contains(file.folder))
        return;
    m_rulesFolders.insert(file.folder);
    // The levels missing now, from the first of them down, are made by this run.
    const QList<QByteArray> levels = file.folder.split('/');
    QByteArray path;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        path += (i > 0 ? "/" : "") + levels[i];
        // For Documents/Invoices/2026 with only Documents there, the first missing level is at i =
        // 1, so 3 - 1 = 2 levels are journaled, and a finished undo tries to remove those two.
        if (m_fileSystem->linkStatus(m_folder, path).error == ENOENT) {
            file.madeLevels = static_cast<quint8>(std::min<qsizetype>(levels.size() - i, 255));
            return;
        }
    }
}

void SortRunJournal::afterBatch(qsizetype begin, const SortJob::Batch &batch)
{
    if (m_dropped || m_stopped || !m_started || m_spanEnd == 0)
        return;
    const auto offset = static_cast<std::size_t>(begin - m_spanBegin);
    for (std::size_t k = 0; k < batch.results.size(); ++k) {
        JournalFile &file = m_files[offset + k];
        const SortJob::FileResult &result = batch.results[k];
        JournalRun::CategoryCount &count = m_counts[indexOf(file.category)];
        if (result.outcome == SortJob::Outcome::moved) {
            file.outcome = JournalFile::Outcome::moved;
            file.destination = result.destination;
            ++count.moved;
            // A copy across disks is a file of its own, and so is a moved link: the undo knows it
            // by its own identity. A rule's folder may lie anywhere a link leads, so its file is
            // always looked at.
            const quint64 device = file.folder.isEmpty() ? folderDevice(file.category) : 1;
            // An inode of 0 means that the move reported no identity. The disk is then asked only
            // if the device differs; should that fail too, the source's identity stays.
            if (result.placed.inode != 0) {
                file.placed = result.placed;
            } else if (device != 0 && device != file.identity.device) {
                const FileSystem::Status placed = m_fileSystem->status(m_folder, file.destination);
                if (placed.error == 0)
                    file.placed = placed.identity;
            }
        } else if (result.outcome == SortJob::Outcome::inUse) {
            file.outcome = JournalFile::Outcome::inUse;
            file.error = result.error;
            file.reason = result.reason;
            ++count.inUse;
        } else if (result.outcome == SortJob::Outcome::identical ||
                   result.outcome == SortJob::Outcome::trashed) {
            file.outcome = result.outcome == SortJob::Outcome::identical ? JournalFile::Outcome::identical
                                                                         : JournalFile::Outcome::trashed;
            file.identicalTo = result.identicalTo;
            // For a trashed file this is what the undo gets it back from the Trash by, along with
            // the source's identity still in placed.
            file.destination = result.destination;
            ++(result.outcome == SortJob::Outcome::identical ? count.identical : count.trashed);
        } else {
            file.outcome = result.outcome == SortJob::Outcome::sourceMissing
                               ? JournalFile::Outcome::sourceMissing
                               : JournalFile::Outcome::failed;
            file.error = result.error;
            file.reason = result.reason;
            ++count.failed;
        }
    }
    // A batch that ended early ends the run: nothing after it in the span is reached.
    const bool cutShort =
        batch.stopError || begin + static_cast<qsizetype>(batch.results.size()) < m_batchEnd;
    if (batch.stopError)
        m_stopped = true;
    // If the batch from 256 to 512 gives 100 results, 356 is short of 512, so the span is written
    // at once and its files from 356 on become not reached.
    if (cutShort || m_batchEnd >= m_spanEnd)
        writeSpan();
}

void SortRunJournal::writeSpan()
{
    for (JournalFile &file : m_files) {
        if (file.outcome == JournalFile::Outcome::pending)
            file.outcome = JournalFile::Outcome::notReached;
    }
    const qsizetype first = m_spanBegin;
    // Cleared ahead of the write, so that finish() does not write the span again, whether or not
    // the write succeeds.
    m_spanBegin = m_spanEnd = 0;
    if (!m_journal->writeOutcomes(*runId(), first, JournalCodec::encodeOutcomes(m_files), m_counts))
        drop(m_journal->lastError());
}

void SortRunJournal::finish(const std::optional<QString> &stopError)
{
    if (!m_started || !runId())
        return;
    // Stopped between two batches of the span: the rest of it was never reached.
    if (!m_dropped && m_spanEnd != 0)
        writeSpan();
    // Tried after a failed write as well, with the last argument false, so that the run is marked
    // as not fully journaled.
    const bool ended =
        m_journal->endRun(*runId(), stopError ? JournalRun::State::stopped : JournalRun::State::finished,
                          JournalTime::dateOf(*m_clock), stopError.value_or(QString()), !m_dropped);
    // An earlier problem is kept, as it came first.
    if (!ended && !m_dropped)
        drop(m_journal->lastError());
    // Released only after the attempt to write the end: until then the lock shows that the run
    // still has its program.
    m_lock.reset();
}
