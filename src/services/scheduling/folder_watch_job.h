#pragma once

#include "models/run_origin.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

class FolderChanges;
class SortingProvider;

// How a FolderWatchJob waits. Declared outside the job so that its defaults are complete where the
// constructor's default argument needs them.
struct FolderWatchOptions
{
    // Quiet after the last change before a run, so that a burst of files makes one run.
    std::chrono::milliseconds settle{2000};
    // Changes that never pause for that long still make a run this long after the first of them.
    std::chrono::milliseconds longestWait{30000};
    // A run that left files in use is followed by one more after this long, for files that stay only
    // because they changed a moment ago; files still written to are sorted once their writer closes.
    std::chrono::milliseconds retry{6000};
    RunOrigin origin = RunOrigin::windowAutomatic;
    // Whether a notice of a run may offer Undo: only where the program lives on to carry it out (the
    // notifier's undoRequested is for the owner to take up, as it outlives the watch of one folder).
    bool offerUndo = true;
};

// Sorts one folder as files arrive in it: a while after the changes settle, a scan and a real run
// under the rules of an automatic run, journaled as usual. Between changes it waits on the kernel's
// reports alone, with no timer running. A run goes through the provider, which stays the folder's one
// state: the window's, or the command line's own.
class FolderWatchJob : public QObject
{
    Q_OBJECT

public:
    using Options = FolderWatchOptions;

    FolderWatchJob(SortingProvider &provider, QString folder, std::unique_ptr<FolderChanges> changes,
                   Options options = {}, QObject *parent = nullptr);
    ~FolderWatchJob() override;

    const QString &folder() const { return m_folder; }
    // Watches the folder and sorts what is in it already, after the settle time.
    void start();
    // Watches no more; a run under way ends as it would have, idle() follows it, and nothing else.
    void cancel();
    // No run under way, none waiting for the changes to settle, no retry due.
    bool isIdle() const;
    // The real runs made so far.
    int runs() const { return m_runs; }

    // The Undo of a run's notice: carried out once the provider has no scan, run or undo under way,
    // which the provider would otherwise refuse it for.
    static QCoro::Task<> undoWhenFree(SortingProvider &provider, qint64 run);

signals:
    // A real run has ended; the provider's summary and last run tell what it did.
    void runFinished();
    // The job has become idle: everything that arrived is sorted or waits for its next change.
    void idle();
    // The folder was removed or its file system taken away; the job waits for it to come back.
    void folderGone();

private:
    void onChange();
    QCoro::Task<> runOnce();
    // Whether the provider can take a run for the folder now; one that cannot gets another try later.
    bool providerReady() const;
    QCoro::Task<> tellOfRun();
    void settleAgain();
    void afterRun(bool leftFilesInUse);

    SortingProvider &m_provider;
    QString m_folder;
    std::unique_ptr<FolderChanges> m_changes;
    Options m_options;
    QTimer m_settle;
    QTimer m_retry;
    QElapsedTimer m_pendingSince; // the first change not yet sorted
    bool m_watching = false;
    bool m_running = false;
    bool m_changedDuringRun = false;
    bool m_retryLeft = true; // the retry after files were left in use, until it has been made
    int m_runs = 0;
};
