/*
 * Lists journaled runs, one row each, and words them for display. The static functions each make
 * one part of a row from the run alone; data() gives a part by its role, or joins them into one
 * text for display and accessibility. An empty part means there is nothing to say. The texts are
 * made at each request, so they follow the run list without a cache to clear.
 */
#include "providers/run_history_model.h"

#include "providers/run_result_text.h"
#include "services/files/tilde_path.h"

#include <QLocale>
#include <QStringList>

RunHistoryModel::RunHistoryModel(QObject *parent)
    : QAbstractListModel(parent)
{}

void RunHistoryModel::setRuns(QList<JournalRun> runs)
{
    beginResetModel();
    m_runs = std::move(runs);
    endResetModel();
}

const JournalRun *RunHistoryModel::runAt(int row) const
{
    // The pointer leads into m_runs and holds only until the next setRuns(). A row out of range,
    // also the -1 of an invalid index, gives null.
    return row >= 0 && row < m_runs.size() ? &m_runs[row] : nullptr;
}

std::optional<int> RunHistoryModel::rowOf(qint64 run) const
{
    // Row numbers hold only for the current list; by its id a run can be found again after
    // setRuns(), or found to be gone.
    for (int row = 0; row < m_runs.size(); ++row) {
        if (m_runs[row].id == run)
            return row;
    }
    return std::nullopt;
}

int RunHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_runs.size());
}

QVariant RunHistoryModel::data(const QModelIndex &index, int role) const
{
    const JournalRun *run = runAt(index.row());
    if (!run)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // Heading and origin are always there; the other parts are added only when they have text,
        // so a run under way with no counts and no undo shows two lines without blank ones.
        QStringList lines{heading(*run), origin(*run)};
        for (const QString &line : {result(*run), counts(*run), undoState(*run)}) {
            if (!line.isEmpty())
                lines.append(line);
        }
        return lines.join(u'\n');
    }
    case headingRole:
        return heading(*run);
    case originRole:
        return origin(*run);
    case resultRole:
        return result(*run);
    case countsRole:
        return counts(*run);
    case undoStateRole:
        return undoState(*run);
    case runIdRole:
        return run->id;
    case canUndoRole:
        return canUndo(*run);
    default:
        return {};
    }
}

QString RunHistoryModel::heading(const JournalRun &run)
{
    // Both values go into one arg() call, which fills the places in a single pass: a "%1" or "%2"
    // in the folder's name is left as it is.
    return tr("%1 — %2").arg(QLocale().toString(run.started.toLocalTime(), QLocale::ShortFormat),
                             TildePath::of(run.folder));
}

QString RunHistoryModel::origin(const JournalRun &run)
{
    QString started;
    switch (run.origin) {
    case RunOrigin::windowButton:
        started = tr("Sorted with the Sort button");
        break;
    case RunOrigin::windowAutomatic:
        started = tr("Sorted automatically");
        break;
    case RunOrigin::commandLine:
        started = tr("Sorted from the command line");
        break;
    case RunOrigin::unattended:
        started = tr("Sorted automatically, without a window");
        break;
    }
    // The state is added to how the run started, as in "Sorted automatically, under way"; a
    // finished run needs no addition.
    switch (run.state) {
    case JournalRun::State::running:
        return tr("%1, under way").arg(started);
    case JournalRun::State::stopped:
        return tr("%1, stopped: %2").arg(started, run.stopError);
    case JournalRun::State::interrupted:
        return tr("%1, cut short when Tidora ended").arg(started);
    case JournalRun::State::finished:
        break;
    }
    return started;
}

QString RunHistoryModel::result(const JournalRun &run)
{
    // Under way, a run has no result yet; one cut short ended before its plan's end, as a stopped one.
    if (run.state == JournalRun::State::running)
        return {};
    // The last value is true for a stopped and for an interrupted run alike.
    return RunResultText::ofSort({run.moved, run.failed, run.inUse, run.identical, run.trashed,
                                  run.state != JournalRun::State::finished});
}

QString RunHistoryModel::counts(const JournalRun &run)
{
    QStringList parts;
    for (const JournalRun::CategoryCount &count : run.categories) {
        const QString name = FileCategoryConfig::forCategory(count.category).displayName;
        // The moved count is shown even at zero, the others only above it: "Images: 0 moved, 2
        // failed, 1 in use left in place" for a category displayed as Images.
        QString part = count.failed > 0
                           ? tr("%1: %2 moved, %3 failed").arg(name).arg(count.moved).arg(count.failed)
                           : tr("%1: %2 moved").arg(name).arg(count.moved);
        // The plural form is chosen by the number passed for %n, which tr() takes as an int, hence
        // the casts.
        if (count.inUse > 0)
            part += tr(", %n in use left in place", nullptr, static_cast<int>(count.inUse));
        if (count.identical > 0)
            part += tr(", %n identical left in place", nullptr, static_cast<int>(count.identical));
        if (count.trashed > 0)
            part += tr(", %n identical moved to the Trash", nullptr, static_cast<int>(count.trashed));
        parts.append(part);
    }
    // Belongs to the whole run, so it follows the categories as a part of its own.
    if (run.removedFolders > 0)
        parts.append(tr("%n emptied subfolders removed", nullptr, static_cast<int>(run.removedFolders)));
    return parts.join(QStringLiteral(" · "));
}

QString RunHistoryModel::undoState(const JournalRun &run)
{
    switch (run.undoState) {
    case JournalRun::UndoState::finished:
        return tr("Undone on %1: %2")
            .arg(QLocale().toString(run.undoEnded.toLocalTime(), QLocale::ShortFormat),
                 RunResultText::ofUndo(run.restored, run.notRestored));
    case JournalRun::UndoState::running:
        return tr("Being undone");
    case JournalRun::UndoState::none:
        break;
    }
    // No undo gives an empty text, which data() leaves out of the joined lines.
    return {};
}

bool RunHistoryModel::canUndo(const JournalRun &run)
{
    // A stopped or interrupted run can be undone too, as long as it moved something. One under way
    // cannot, as it may still be moving files.
    return !run.isUndone() && run.state != JournalRun::State::running && run.moved > 0;
}
