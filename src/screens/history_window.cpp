#include "history_window.h"

#include "providers/run_files_model.h"
#include "providers/run_history_model.h"
#include "providers/sorting_provider.h"
#include "theme/app_theme.h"
#include "widgets/accent_button.h"
#include "widgets/deferred_refresh.h"
#include "widgets/run_files_filter.h"
#include "widgets/text_style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QListView *listView(const QString &name, QWidget *parent)
{
    auto *list = new QListView(parent);
    // Rows all have one height, so the view lays out and asks for only those on screen.
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setWordWrap(false);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setAccessibleName(name);
    list->setFocusPolicy(Qt::StrongFocus);
    return list;
}

} // namespace

HistoryWindow::HistoryWindow(SortingProvider &provider, QWidget *parent)
    : QDialog(parent)
    , m_provider(provider)
    , m_runs(new RunHistoryModel(this))
    , m_files(new RunFilesModel(this))
{
    setWindowTitle(tr("History"));
    setAccessibleName(tr("History of sort runs"));
    resize(960, 600);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    m_problem = TextStyle{13, QFont::Normal, AppTheme::danger}.label(QString(), this);
    m_problem->setWordWrap(true);
    m_problem->setVisible(false);
    column->addWidget(m_problem);

    auto *panes = new QHBoxLayout;
    panes->setSpacing(16);
    column->addLayout(panes, 1);
    m_runList = listView(tr("Sort runs, newest first"), this);
    // A run's summary wraps: its most useful part may be anywhere in it.
    m_runList->setWordWrap(true);
    m_runList->setUniformItemSizes(false);
    m_runList->setTextElideMode(Qt::ElideNone);
    m_runList->setModel(m_runs);
    m_runList->setSelectionMode(QAbstractItemView::SingleSelection);
    panes->addWidget(m_runList, 2);

    auto *details = new QVBoxLayout;
    details->setSpacing(8);
    panes->addLayout(details, 3);
    m_heading = TextStyle{15, QFont::DemiBold, AppTheme::darkSlate}.label(tr("Choose a run"), this);
    m_heading->setWordWrap(true);
    details->addWidget(m_heading);
    auto *undoLine = new QHBoxLayout;
    m_undoState = TextStyle{13, QFont::Normal, AppTheme::textGrey}.label(QString(), this);
    m_undoState->setWordWrap(true);
    undoLine->addWidget(m_undoState, 1);
    m_undo = new AccentButton(tr("Undo"), this, AccentButton::Look::outlined);
    m_undo->setAccessibleName(tr("Undo this run"));
    m_undo->setAccessibleDescription(tr("Move the files of this run back where they were"));
    m_undo->setEnabled(false);
    undoLine->addWidget(m_undo);
    details->addLayout(undoLine);
    auto *filterLine = new QHBoxLayout;
    filterLine->setSpacing(8);
    m_fileSearch = new QLineEdit(this);
    m_fileSearch->setPlaceholderText(tr("Search the files"));
    m_fileSearch->setAccessibleName(tr("Search the files of the run"));
    m_fileSearch->setClearButtonEnabled(true);
    filterLine->addWidget(m_fileSearch, 2);
    m_fileKind = new QComboBox(this);
    m_fileKind->setAccessibleName(tr("Show the files"));
    m_fileKind->addItem(tr("Every file"), -1);
    m_fileKind->addItem(tr("Failed"), RunFilesModel::failed);
    m_fileKind->addItem(tr("Restored"), RunFilesModel::restored);
    m_fileKind->addItem(tr("Left alone"), RunFilesModel::leftAlone);
    filterLine->addWidget(m_fileKind, 1);
    details->addLayout(filterLine);
    m_fileFilter = new RunFilesFilter(this);
    m_fileFilter->setSourceModel(m_files);
    connect(m_fileSearch, &QLineEdit::textChanged, m_fileFilter, &RunFilesFilter::setSearch);
    connect(m_fileKind, &QComboBox::currentIndexChanged, this,
            [this] { m_fileFilter->setKind(m_fileKind->currentData().toInt()); });
    m_fileList = listView(tr("Files of the run"), this);
    m_fileList->setModel(m_fileFilter);
    m_fileList->setSelectionMode(QAbstractItemView::NoSelection);
    details->addWidget(m_fileList, 1);

    connect(m_runList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { choose(current.row()); });
    connect(m_undo, &QPushButton::clicked, this, [this] {
        if (m_chosen)
            m_provider.undoRun(*m_chosen);
    });
    connect(&m_provider, &SortingProvider::journalChanged, this, [this] { reload(); });
    new DeferredRefresh(
        provider, [this] { refresh(); }, this);
    reload();
}

void HistoryWindow::showRun(qint64 run)
{
    if (const std::optional<int> row = m_runs->rowOf(run)) {
        m_runList->setCurrentIndex(m_runs->index(*row));
        m_runList->scrollTo(m_runs->index(*row));
    } else {
        m_wanted = run;
    }
}

void HistoryWindow::reload()
{
    const QPointer<HistoryWindow> self(this);
    const quint64 read = ++m_reads;
    [](QPointer<HistoryWindow> window, quint64 read,
       QCoro::Task<std::optional<QList<JournalRun>>> reading) -> QCoro::Task<> {
        std::optional<QList<JournalRun>> runs = co_await reading;
        if (!window || read != window->m_reads)
            co_return;
        const std::optional<qint64> chosen = window->m_wanted ? window->m_wanted : window->m_chosen;
        window->m_wanted.reset();
        window->m_chosen.reset();
        window->m_runs->setRuns(runs.value_or(QList<JournalRun>()));
        window->refresh();
        if (chosen && window->m_runs->rowOf(*chosen))
            window->showRun(*chosen);
        else if (window->m_runs->rowCount() > 0)
            window->m_runList->setCurrentIndex(window->m_runs->index(0));
        else
            emit window->loaded();
    }(self, read, m_provider.journalRuns(RunHistoryModel::maximumRuns));
}

void HistoryWindow::choose(int row)
{
    const JournalRun *run = m_runs->runAt(row);
    if (!run) {
        m_chosen.reset();
        m_files->clear();
        refresh();
        return;
    }
    m_chosen = run->id;
    refresh();
    const quint64 read = m_reads;
    [](QPointer<HistoryWindow> window, quint64 read, qint64 id,
       QCoro::Task<std::optional<Journal::RunFiles>> reading) -> QCoro::Task<> {
        std::optional<Journal::RunFiles> files = co_await reading;
        if (!window || read != window->m_reads || window->m_chosen != id)
            co_return;
        if (files)
            window->m_files->setFiles(std::move(*files));
        else
            window->m_files->clear();
        emit window->loaded();
    }(QPointer<HistoryWindow>(this), read, run->id, m_provider.journalRunFiles(run->id));
}

void HistoryWindow::refresh()
{
    const std::optional<QString> &problem = m_provider.journalProblem();
    m_problem->setVisible(problem.has_value());
    m_problem->setText(problem.value_or(QString()));

    const std::optional<int> row = m_chosen ? m_runs->rowOf(*m_chosen) : std::nullopt;
    const JournalRun *run = row ? m_runs->runAt(*row) : nullptr;
    if (!run) {
        m_heading->setText(m_runs->rowCount() > 0 ? tr("Choose a run") : tr("No sort runs yet"));
        m_undoState->clear();
        m_undo->setEnabled(false);
        return;
    }
    m_heading->setText(RunHistoryModel::heading(*run));
    const QString undone = RunHistoryModel::undoState(*run);
    m_undoState->setText(undone.isEmpty() ? RunHistoryModel::counts(*run) : undone);
    const bool busy = m_provider.isScanning() || m_provider.isSorting() || m_provider.isUndoing();
    m_undo->setEnabled(RunHistoryModel::canUndo(*run) && !busy);
}
