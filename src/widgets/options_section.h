#pragma once

#include "card.h"
#include "services/scheduling/auto_sort_frequency.h"

#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

class CheckboxRow;
class DeferredRefresh;
class DropDown;
class QBoxLayout;
class QLabel;
class SortingProvider;

// The options card: smart presets, dry run, subfolders, and automatic sorting with its frequency, the times
// of the last and the next automatic run, and a warning, before it is ticked, that automatic runs
// move files for real. It keeps its own copy of the scheduler's settings, which changes only once the
// scheduler has taken a change.
class OptionsSection : public Card
{
    Q_OBJECT

public:
    explicit OptionsSection(SortingProvider &provider, QWidget *parent = nullptr);

    // In a short window the subtitles give way, "Your Rules…" and the identical-files choice stand
    // beside the rows they belong to rather than under them, and the subfolder rows join the
    // presets' line.
    void setCompact(bool compact) override;

signals:
    // "Rules…" was pressed: the screen opens the rules window.
    void rulesRequested();

private:
    QWidget *buildFrequencyBlock();
    QWidget *buildIdenticalRow();
    QWidget *buildSubfolderBlock();
    // The provider takes the card's subfolder options, and scans anew.
    void applySubfolderOptions();
    void refresh();
    void onAutoSortClicked(bool checked);
    void onFrequencyChosen(int index);
    void onKeepSortingClicked(bool checked);
    void showNextRun();

    QCoro::Task<> loadSchedulerSettings();
    QCoro::Task<> loadLastRunTime();
    QCoro::Task<> updateScheduler(AutoSortFrequency frequency, bool enabled);

    SortingProvider &m_provider;
    DeferredRefresh *m_refresh = nullptr;
    QBoxLayout *m_presetsLine = nullptr;
    QBoxLayout *m_dryRunLine = nullptr;
    QWidget *m_rules = nullptr;
    QWidget *m_identicalRow = nullptr;
    QWidget *m_subfolderRows = nullptr;
    QWidget *m_subfolderDivider = nullptr;
    CheckboxRow *m_smartPresets = nullptr;
    CheckboxRow *m_dryRun = nullptr;
    DropDown *m_identical = nullptr;
    CheckboxRow *m_includeSubfolders = nullptr;
    QWidget *m_subfolderBlock = nullptr;
    DropDown *m_depth = nullptr;
    CheckboxRow *m_keepStructure = nullptr;
    CheckboxRow *m_removeEmptied = nullptr;
    CheckboxRow *m_autoSort = nullptr;
    QWidget *m_frequencyBlock = nullptr;
    DropDown *m_frequency = nullptr;
    QLabel *m_lastRun = nullptr;
    CheckboxRow *m_keepSorting = nullptr;
    QLabel *m_nextRun = nullptr;
    QTimer m_nextRunTicker;

    AutoSortFrequency m_selectedFrequency = AutoSortFrequency::disabled;
    bool m_autoSortEnabled = false;
    QString m_lastRunText;
};
