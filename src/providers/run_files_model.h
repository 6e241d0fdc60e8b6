#pragma once

#include "services/journal/journal.h"

#include <QAbstractListModel>
#include <array>

// The files of one journaled run, one row each: where each went, or why it did not, and what the
// undo did with it. Failures come first, so that the reasons are seen without a search.
class RunFilesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // What became of a file, for showing the files of one kind.
    enum Kind
    {
        moved,     // or, as a copy of another file, put in the Trash
        failed,    // not moved, or not restored by the undo
        restored,  // moved back by the undo
        leftAlone, // left in place: in use, or a copy of another file
    };
    static constexpr int kinds = 4;
    static constexpr int kindRole = Qt::UserRole + 1;

    explicit RunFilesModel(QObject *parent = nullptr);

    void setFiles(Journal::RunFiles files);
    void clear();
    const JournalRun &run() const { return m_files.run; }
    // The run's files of one kind.
    qsizetype count(Kind kind) const { return m_counts[kind]; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The row of a file as the history shows it.
    static QString describe(const JournalFile &file);
    static Kind kind(const JournalFile &file);

private:
    Journal::RunFiles m_files;
    std::vector<Kind> m_kinds;            // of each file, in the run's order
    mutable std::vector<QString> m_texts; // the rows' texts, in the run's order, made when first asked for
    std::vector<std::size_t> m_order;     // failures first, then the run's order
    std::array<qsizetype, kinds> m_counts{};
};
