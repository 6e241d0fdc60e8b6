#pragma once

#include "services/scheduling/auto_sort_frequency.h"
#include "services/scheduling/folder_watch_job.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <qcoro/qcorotask.h>

class Clock;
class PreferencesStore;
class SortingProvider;

// Scans and sorts the chosen folder without the user's command: on a periodic timer, once at each
// start, or as files arrive in it. Reads its settings from the preferences store in initialize() and writes
// them in setFrequency(); every automatic run that gets past its guards and ends well stores its time.
class AutoSortScheduler : public QObject
{
    Q_OBJECT

public:
    // Reads and starts nothing. The sorting provider owns the scheduler.
    AutoSortScheduler(SortingProvider &sortingProvider, std::shared_ptr<PreferencesStore> preferences,
                      std::shared_ptr<Clock> clock, QObject *parent = nullptr);
    ~AutoSortScheduler() override;

    AutoSortFrequency frequency() const { return m_frequency; }
    bool isEnabled() const { return m_isEnabled; }
    // The periodic timer while one runs, none otherwise.
    QTimer *timer() const { return m_timer; }
    // The watch of the chosen folder while files are sorted as they arrive, none otherwise.
    FolderWatchJob *watch() const { return m_watch.get(); }

    // Takes the stored settings and starts what they ask for. Nobody needs to wait for it;
    // initialized() tells when the settings are in place.
    QCoro::Task<> initialize();
    // Stores the settings, then starts the timer they ask for, after a catch-up run when one is due.
    QCoro::Task<> setFrequency(AutoSortFrequency frequency, bool enabled);
    // "Never", "Just now", "N minutes ago", "N hours ago" or "N days ago".
    QCoro::Task<QString> getLastRunTime();

signals:
    // initialize() has read the stored settings, or failed to; emitted once per call.
    void initialized();
    // An automatic run has stored a new last-run time.
    void lastRunChanged();

private:
    friend class TestAutoSortScheduler;

    QCoro::Task<> _startScheduler();
    QCoro::Task<bool> _shouldRunNow();
    QCoro::Task<> _runAutoSort();
    void cancelTimer();
    // Watches the chosen folder, or the one chosen since the watch began; stops at no folder.
    void followFolder();
    QCoro::Task<> storeLastRun();

    QTimer *m_timer = nullptr; // a child of the scheduler
    std::unique_ptr<FolderWatchJob> m_watch;
    FolderWatchOptions m_watchOptions;
    AutoSortFrequency m_frequency = AutoSortFrequency::disabled;
    bool m_isEnabled = false;
    SortingProvider &m_sortingProvider;
    std::shared_ptr<PreferencesStore> m_preferences;
    std::shared_ptr<Clock> m_clock;
    // Counts the starts of the timer and the changes of the settings. A start installs its timer
    // only when nothing has come after it, so at most one timer runs: the one of the latest start.
    quint64 m_latestStart = 0;
    bool m_runUnderWay = false; // from an automatic run's guards to its end
};
