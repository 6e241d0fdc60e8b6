#pragma once

#include "services/journal/journal_run.h"

#include <QAbstractListModel>
#include <QList>
#include <optional>

// The journaled runs, newest first, one row each: when and where, what started it, what moved and
// failed per category, and whether it was undone. The texts are made when a row is shown, so a
// thousand runs cost no more to list than the rows on screen.
class RunHistoryModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        runIdRole = Qt::UserRole + 1,
        canUndoRole,
    };

    // As many runs as the journal keeps.
    static constexpr int maximumRuns = 1000;

    explicit RunHistoryModel(QObject *parent = nullptr);

    void setRuns(QList<JournalRun> runs);
    const JournalRun *runAt(int row) const;
    std::optional<int> rowOf(qint64 run) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The lines of a run as the history shows it.
    static QString heading(const JournalRun &run);
    static QString origin(const JournalRun &run);
    static QString counts(const JournalRun &run);
    // Empty while the run can be undone.
    static QString undoState(const JournalRun &run);
    static bool canUndo(const JournalRun &run);

private:
    QList<JournalRun> m_runs;
};
