#include "providers/run_history_model.h"

#include <QDir>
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
    return row >= 0 && row < m_runs.size() ? &m_runs[row] : nullptr;
}

std::optional<int> RunHistoryModel::rowOf(qint64 run) const
{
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
        QStringList lines{heading(*run), origin(*run), counts(*run)};
        if (const QString undo = undoState(*run); !undo.isEmpty())
            lines.append(undo);
        return lines.join(u'\n');
    }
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
    // The folder as the user knows it: ~/Downloads rather than /home/ana/Downloads.
    const QString home = QDir::homePath();
    const QString folder =
        run.folder.startsWith(home + u'/') ? u'~' + run.folder.mid(home.size()) : run.folder;
    return tr("%1 — %2").arg(QLocale().toString(run.started.toLocalTime(), QLocale::ShortFormat), folder);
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

QString RunHistoryModel::counts(const JournalRun &run)
{
    if (run.categories.isEmpty())
        return tr("No files moved");
    QStringList parts;
    for (const JournalRun::CategoryCount &count : run.categories) {
        const QString name = FileCategoryConfig::forCategory(count.category).displayName;
        QString part = count.failed > 0
                           ? tr("%1: %2 moved, %3 failed").arg(name).arg(count.moved).arg(count.failed)
                           : tr("%1: %2 moved").arg(name).arg(count.moved);
        if (count.inUse > 0)
            part += tr(", %n in use left in place", nullptr, static_cast<int>(count.inUse));
        parts.append(part);
    }
    if (run.removedFolders > 0)
        parts.append(tr("%n emptied subfolders removed", nullptr, static_cast<int>(run.removedFolders)));
    return parts.join(QStringLiteral(" · "));
}

QString RunHistoryModel::undoState(const JournalRun &run)
{
    switch (run.undoState) {
    case JournalRun::UndoState::finished: {
        const QString date = QLocale().toString(run.undoEnded.toLocalTime(), QLocale::ShortFormat);
        return run.notRestored > 0 ? tr("Undone on %1: %2 files restored, %3 failed")
                                         .arg(date)
                                         .arg(run.restored)
                                         .arg(run.notRestored)
                                   : tr("Undone on %1").arg(date);
    }
    case JournalRun::UndoState::running:
        return tr("Being undone");
    case JournalRun::UndoState::none:
        break;
    }
    return {};
}

bool RunHistoryModel::canUndo(const JournalRun &run)
{
    return !run.isUndone() && run.state != JournalRun::State::running && run.moved > 0;
}
