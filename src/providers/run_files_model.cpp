/*
 * Shows the files of one run as a flat list. setFiles() sorts each file into a kind, counts the
 * kinds and lays out the rows; data() then goes from a row through m_order to the file's position,
 * which the kinds and texts share. A row's text is made by describe() when first asked for and
 * kept until the next setFiles().
 */
#include "providers/run_files_model.h"

#include "services/files/file_name_codec.h"
#include "services/files/tilde_path.h"

RunFilesModel::RunFilesModel(QObject *parent)
    : QAbstractListModel(parent)
{}

void RunFilesModel::setFiles(Journal::RunFiles files)
{
    // Everything the rows depend on is replaced between the two reset calls, so a view does not
    // meet an old order with new files.
    beginResetModel();
    m_files = std::move(files);
    m_order.clear();
    m_order.reserve(m_files.files.size());
    m_texts.assign(m_files.files.size(), QString());
    m_kinds.clear();
    m_kinds.reserve(m_files.files.size());
    m_counts.fill(0);
    for (const JournalFile &file : m_files.files) {
        m_kinds.push_back(kind(file));
        ++m_counts[m_kinds.back()];
    }
    // Two passes, the failures and then the rest, each in the run's order: moved, failed, moved,
    // failed gives the order 1, 3, 0, 2.
    for (const bool failures : {true, false}) {
        for (std::size_t i = 0; i < m_kinds.size(); ++i) {
            if ((m_kinds[i] == failed) == failures)
                m_order.push_back(i);
        }
    }
    endResetModel();
}

void RunFilesModel::clear()
{
    setFiles({});
}

int RunFilesModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

QVariant RunFilesModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= m_order.size())
        return {};
    const std::size_t at = m_order[static_cast<std::size_t>(index.row())];
    // Answered before the text is looked at, so asking for kinds does not make texts.
    if (role == kindRole)
        return m_kinds[at];
    const JournalFile &file = m_files.files[at];
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    // Made once, when first shown or searched: a search asks for every row at each key.
    QString &text = m_texts[at];
    if (text.isEmpty())
        text = describe(file);
    return text;
}

RunFilesModel::Kind RunFilesModel::kind(const JournalFile &file)
{
    // The undo's outcome goes before the sort's: a file that was moved but could not be put back
    // counts as failed.
    switch (file.undo) {
    case JournalFile::UndoOutcome::restored:
        return restored;
    case JournalFile::UndoOutcome::none:
        break;
    // Vanished, changed and failed: the undo did not restore the file.
    default:
        return failed;
    }
    switch (file.outcome) {
    case JournalFile::Outcome::moved:
    // A pending file counts as moved, though describe() says its outcome is not known yet.
    case JournalFile::Outcome::pending:
    case JournalFile::Outcome::trashed:
        return moved;
    case JournalFile::Outcome::inUse:
    case JournalFile::Outcome::identical:
        return leftAlone;
    case JournalFile::Outcome::failed:
    case JournalFile::Outcome::sourceMissing:
    case JournalFile::Outcome::notReached:
        return failed;
    }
    // Reached only by a value outside the enumerators.
    return failed;
}

QString RunFilesModel::describe(const JournalFile &file)
{
    const QString name = FileNameCodec::decode(file.name);
    QString line;
    switch (file.outcome) {
    case JournalFile::Outcome::moved:
        line = tr("%1 → %2").arg(name, FileNameCodec::decode(file.destination));
        break;
    case JournalFile::Outcome::failed:
        line = tr("%1 not moved: %2").arg(name, file.reason);
        break;
    case JournalFile::Outcome::sourceMissing:
        line = tr("%1 not moved: it was gone (%2)").arg(name, file.reason);
        break;
    case JournalFile::Outcome::notReached:
        line = tr("%1 not moved: the run ended before it").arg(name);
        break;
    case JournalFile::Outcome::inUse:
        line = tr("%1 left in place: %2").arg(name, file.reason);
        break;
    case JournalFile::Outcome::pending:
        line = tr("%1: not known yet").arg(name);
        break;
    case JournalFile::Outcome::identical:
        line = tr("%1 left in place: identical to %2").arg(name, FileNameCodec::decode(file.identicalTo));
        break;
    case JournalFile::Outcome::trashed:
        line = tr("%1 → the Trash (%2): identical to %3")
                   .arg(name, TildePath::of(FileNameCodec::decode(file.destination)),
                        FileNameCodec::decode(file.identicalTo));
        break;
    }
    // The undo's part is added to the sort's line: "a.jpg → Pictures/a.jpg; restored as a.jpg".
    // Without an undo the line stays as it is.
    switch (file.undo) {
    case JournalFile::UndoOutcome::restored:
        return tr("%1; restored as %2").arg(line, FileNameCodec::decode(file.restoredTo));
    case JournalFile::UndoOutcome::vanished:
        return tr("%1; not restored: no longer there").arg(line);
    case JournalFile::UndoOutcome::changed:
        return tr("%1; not restored: changed since the run").arg(line);
    case JournalFile::UndoOutcome::failed:
        return tr("%1; not restored: %2").arg(line, file.undoReason);
    case JournalFile::UndoOutcome::none:
        break;
    }
    return line;
}
