#pragma once

#include "services/journal/journal_run.h"

#include <QAbstractListModel>
#include <QList>
#include <optional>

// The journaled runs, newest first, one row each: when and where, what started it, its result as
// the status line said it, what moved and failed per category, and whether it was undone. The texts are made
// when a row is shown, so a thousand runs cost no more to list than the rows on screen.
class RunHistoryModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        runIdRole = Qt::UserRole + 1,
        canUndoRole,
        // The lines of the row one by one: each is a text, an empty one where a run has none.
        headingRole,
        originRole,
        resultRole,
        countsRole,
        undoStateRole,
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
    // What the status line said when the run ended; empty while it is under way.
    static QString result(const JournalRun &run);
    // Per category; empty when no file had one.
    static QString counts(const JournalRun &run);
    // Empty while the run can be undone.
    static QString undoState(const JournalRun &run);
    static bool canUndo(const JournalRun &run);

private:
    QList<JournalRun> m_runs;
};
