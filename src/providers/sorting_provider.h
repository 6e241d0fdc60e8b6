#pragma once

#include "models/file_move_operation.h"
#include "models/identical_action.h"
#include "models/run_origin.h"
#include "services/journal/journal.h"
#include "services/notifications/notifier.h"
#include "services/sorting/folder_run_lock.h"
#include "services/sorting/folder_scan_job.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AutoSortScheduler;
class Notifier;
class Clock;
class FileSystem;
class FreedesktopTrash;
class PreferencesStore;
class SortJob;
class RuleSet;
class SystemSchedule;
class UnattendedSchedule;

// Display name of a category and the number of files a sort run moved there, in the order in
// which each category had its first file moved.
using CategoryStats = QList<QPair<QString, int>>;

// One file a sort run did not move, and why.
struct UnmovedFile
{
    QString fileName;
    QString reason;
    QString destination; // the path it was to be moved to
    int error = 0;       // the system's error number, 0 when none says why
};

// What the current or last real sort run has done: its progress while it runs, its counts and the
// files it did not move once it has ended.
struct SortRunSummary
{
    qsizetype total = 0;
    qsizetype done = 0;
    int moved = 0;
    int failed = 0;
    int inUse = 0; // left in place: another process writes to them, or they are downloads under way
    QList<UnmovedFile> failures;
    QStringList inUseFiles;
    int identical = 0;                 // the same as another file: left in place
    int trashed = 0;                   // the same as another file: put in the Trash
    QList<UnmovedFile> identicalFiles; // both kinds, with the file each is the same as
    std::optional<QString> stopError;
    bool automatic = false; // started by a timer or a schedule, not by the user
    bool stopped = false;   // the user stopped it
    QStringList movedFiles; // where the first files moved went, for showing them selected
    int removedFolders = 0; // subfolders the run emptied and removed
};

// What a SortingProvider works with; each is the real one when empty. Declared outside the class
// so that its defaults are complete where the constructor's default argument needs them.
struct SortingProviderServices
{
    std::shared_ptr<FileSystem> fileSystem = nullptr;
    std::shared_ptr<PreferencesStore> preferences = nullptr; // the user's own preferences
    std::shared_ptr<Clock> clock = nullptr;
    QString journalPath = QString(); // the journal of sort runs; the user's data folder when empty
    // Whether the provider sorts the folder by itself when the user's settings ask for it; the
    // command line does only what it was told.
    bool automaticSorting = true;
    // The system's scheduler, which sorts folders with the window closed; none where there is none.
    std::shared_ptr<SystemSchedule> systemSchedule = nullptr;
    // Tells the user what automatic runs did; none where the system has no notifications.
    std::shared_ptr<Notifier> notifier = nullptr;
    // Where the locks that keep two runs of one folder apart are kept; the user's runtime folder
    // when empty.
    QString lockFolder = QString();
    // The rule file each scan reads afresh; the user's own when empty.
    QString rulesFile = QString();
    // Rules the provider plans by instead of any file's, as a command told it.
    std::shared_ptr<const RuleSet> ruleSet = nullptr;
    // The recovery of runs that a crash cut short waits for startRecovery(), so that it does not
    // compete with building the window; any work queued before that still finds it ahead.
    bool deferRecovery = false;
    // A preview only: the runs and undos a crash cut short are left as they are, for the next real
    // run or undo to finish; nothing is moved, ever.
    bool previewOnly = false;
    // Whether a real run may sort a folder of the system itself (/, /etc, /home, ...), which it
    // otherwise refuses; the command line's --allow-system-folder.
    bool allowSystemFolder = false;
    // Where runs put the identical files they are told to trash; the user's own Trash when empty.
    std::shared_ptr<FreedesktopTrash> trash = nullptr;
};

// The one state object the whole screen reads: the chosen folder, the options, the plan of the
// last scan, the busy flags, the status line and the results of the last sort run. Every change
// ends with changed(); views re-read the fields then.
class SortingProvider : public QObject
{
    Q_OBJECT

public:
    using Services = SortingProviderServices;

    // What a real run does when another run, of this program or another, is sorting the folder.
    enum class OtherRuns
    {
        wait,   // for that run to end, then plans the folder anew and sorts it
        giveUp, // ends at once, having moved nothing
    };

    explicit SortingProvider(Services services = {}, QObject *parent = nullptr);
    ~SortingProvider() override;

    // Recovers the runs a crash or a kill cut short, and finishes an undo cut short, before any other
    // work; once. The provider calls it itself unless deferRecovery asked it to wait.
    void startRecovery();

    const std::optional<QString> &selectedFolder() const { return m_selectedFolder; }
    bool useSmartPresets() const { return m_useSmartPresets; }
    bool isDryRun() const { return m_isDryRun; }
    IdenticalAction identicalAction() const { return m_identicalAction; }
    // Whether scans go into subfolders, and how: off at every start. The rule file's excluded folders
    // are left out as well, and its cross_file_systems adds to this one's.
    const SubfolderOptions &subfolderOptions() const { return m_subfolderOptions; }
    // The subfolders the last scan entered and skipped.
    const SubfolderCounts &subfolderCounts() const { return m_subfolderCounts; }
    // Whether a real run removes the subfolders it emptied, as subfolderOptions() says too; kept in
    // the user's preferences where the provider sorts by itself.
    bool removeEmptyFolders() const { return m_subfolderOptions.removeEmptied; }
    const QList<FileMoveOperation> &previewFiles() const { return m_previewFiles; }
    bool isScanning() const { return m_isScanning; }
    bool isSorting() const { return m_isSorting; }
    bool isUndoing() const { return m_isUndoing; }
    // Another run is sorting the folder: the last real run waits for it, or gave up.
    bool otherRunSorting() const { return m_otherRunSorting; }
    const QString &statusMessage() const { return m_statusMessage; }
    // The rules the last scan planned by: the user's, the built-in table's when there are none.
    const std::shared_ptr<const RuleSet> &ruleSet() const { return m_ruleSet; }
    const QString &rulesFile() const { return m_rulesFile; }
    // Why the rule file could not be read at the last scan, as "FILE:LINE: message"; the scan then
    // planned by the last rules that could.
    const std::optional<QString> &rulesProblem() const { return m_rulesProblem; }
    // The files of the last scan that the user's rules leave where they are.
    const QList<FolderScanJob::LeftInPlace> &leftInPlace() const { return m_leftInPlace; }
    const QString &platformName() const { return m_platformName; }
    const CategoryStats &categoryStats() const { return m_categoryStats; }
    bool sortCompleted() const { return m_sortCompleted; }
    // Null without automatic sorting.
    AutoSortScheduler *scheduler() const { return m_scheduler.get(); }
    // Why the last scan planned nothing or not the whole folder (the status text); empty when it did.
    const std::optional<QString> &scanProblem() const { return m_scanProblem; }
    // The chosen folder's schedule on the system's scheduler.
    UnattendedSchedule *unattendedSchedule() const { return m_unattendedSchedule.get(); }
    const std::shared_ptr<SystemSchedule> &systemSchedule() const { return m_systemSchedule; }
    const std::shared_ptr<Notifier> &notifier() const { return m_notifier; }
    // The journal's number of the last real sort run, once its first batch is journaled.
    std::optional<qint64> lastRunId() const { return m_lastRunId; }
    const SortRunSummary &runSummary() const { return m_runSummary; }
    // Whether a real run is under way that stopSorting() can still stop.
    bool canStopSorting() const;
    // A real run that ended after a newer plan had begun leaves the status line alone; its summary,
    // naming its folder, is kept here until a folder is chosen.
    const std::optional<QString> &earlierRunSummary() const { return m_earlierRunSummary; }
    // Why the journal could not be read or written, so that runs cannot be undone: the last real
    // sort run, the recovery at start or the history met it.
    const std::optional<QString> &journalProblem() const { return m_journalProblem; }
    // What a desktop notice of the last real run says: its folder, status, what failed, and the run
    // whose history it may open.
    RunNotice lastRunNotice() const;

    void setSelectedFolder(const QString &path);
    // Both set the flag to the value given; neither inverts anything.
    void toggleDryRun(bool value);
    // What the next real runs do with a file that is the same as another.
    void setIdenticalAction(IdenticalAction action);
    void setRemoveEmptyFolders(bool value);
    void toggleSmartPresets(bool value);
    void setSubfolderOptions(const SubfolderOptions &options);

    // Builds the plan from the chosen folder. Its first steps take effect before it returns.
    QCoro::Task<> scanFolder();
    // Carries the plan out, or only reports its size in a dry run. Its first steps take effect
    // before it returns. A real run is journaled, with what started it.
    QCoro::Task<> sortFiles(RunOrigin origin = RunOrigin::windowButton,
                            OtherRuns otherRuns = OtherRuns::wait);
    // Asks the real run under way to finish the file it is moving and move nothing after it. The
    // files already moved stay moved and are journaled as usual.
    void stopSorting();
    // Takes a journaled run back. Refused while a scan, a sort or another undo goes on; its first
    // steps take effect before it returns.
    QCoro::Task<> undoRun(qint64 run);

    // What the journal holds, read on the worker: the newest runs first, and one run's files. None
    // when the journal cannot be read; journalProblem() then says why.
    QCoro::Task<std::optional<QList<JournalRun>>> journalRuns(int limit);
    QCoro::Task<std::optional<Journal::RunFiles>> journalRunFiles(qint64 run);

signals:
    void changed();
    // The journal holds a new run, or a run's state has changed.
    void journalChanged();

private:
    // The runs write the fields they report through.
    friend class SortRun;
    friend class UndoRun;

    void _initializePlatform();
    void _initializeScheduler(std::shared_ptr<PreferencesStore> preferences);
    QCoro::Task<> loadRemoveEmptyFolders();
    static QCoro::Task<> saveRemoveEmptyFolders(std::shared_ptr<PreferencesStore> store, bool value);
    void announce() { emit changed(); }
    void countMoved(const FileCategoryConfig &category);
    // Accounts for the files of runs that an earlier program left unfinished, then finishes the
    // undos it cut short; queued on the worker before anything else.
    QCoro::Task<> recoverJournal();
    QThreadPool &worker();
    // An undo cut short is finished at start, before anything else moves files: unlike one the
    // user asks for, it goes on while a scan does; the plan of its folder is made anew at its end.
    QCoro::Task<> undo(qint64 run, bool atStart);
    // Polls the folder's lock, which another run holds, until it is taken; the caller looks whether
    // the provider is still there before it uses the lock.
    QCoro::Task<FolderRunLock::Attempt> lockWhenFree(QString folder);
    void journalFailed(const QString &error);

    std::optional<QString> m_selectedFolder;
    bool m_useSmartPresets = true;
    bool m_isDryRun = true;
    IdenticalAction m_identicalAction = IdenticalAction::keepBoth;
    SubfolderOptions m_subfolderOptions;
    SubfolderCounts m_subfolderCounts;
    bool m_removeEmptyFoldersChosen = false;         // since the start, before the stored choice was read
    std::shared_ptr<PreferencesStore> m_preferences; // none without automatic sorting
    QList<FileMoveOperation> m_previewFiles;
    std::optional<QString> m_scanProblem;
    QString m_rulesFile;
    bool m_rulesFixed = false; // given by a command: no file is read
    std::shared_ptr<const RuleSet> m_ruleSet;
    std::optional<QString> m_rulesProblem;
    QList<FolderScanJob::LeftInPlace> m_leftInPlace;
    bool m_isScanning = false;
    bool m_isSorting = false;
    bool m_isUndoing = false;
    bool m_otherRunSorting = false;
    QString m_statusMessage;
    QString m_platformName;
    CategoryStats m_categoryStats;
    bool m_sortCompleted = false;
    std::unique_ptr<AutoSortScheduler> m_scheduler;
    std::shared_ptr<SystemSchedule> m_systemSchedule;
    std::unique_ptr<UnattendedSchedule> m_unattendedSchedule;
    std::shared_ptr<Notifier> m_notifier;

    SortRunSummary m_runSummary;
    std::optional<QString> m_earlierRunSummary;
    std::shared_ptr<SortJob> m_runningJob; // the real run under way
    std::optional<qint64> m_lastRunId;
    std::optional<QString> m_journalProblem;

    std::shared_ptr<FileSystem> m_fileSystem;
    std::shared_ptr<Clock> m_clock;
    QString m_lockFolder;
    bool m_allowSystemFolder;
    std::shared_ptr<FreedesktopTrash> m_trash; // null for the user's own
    // Written and read on the worker thread only.
    std::shared_ptr<Journal> m_journal;
    // One worker thread: file-system work runs one call at a time, in the order it was asked for,
    // except that sort batches queued in advance let other work go first.
    QThreadPool m_worker; // through worker(), which puts the recovery ahead of any other job
    bool m_recoveryStarted = false;
    bool m_previewOnly = false;
    // Counts plans: choosing a folder and every scan begin a new one. A run whose plan has been
    // superseded leaves the newer plan's fields alone.
    quint64 m_planGeneration = 0;
    std::shared_ptr<std::atomic<bool>> m_scanCancelled;
};
