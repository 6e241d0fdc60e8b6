/*
 * Shows past sort runs in a list and, beside it, the selected run's result and files. reload()
 * asks the provider for the runs and selects a row; the selection signal leads to choose(), which
 * records the run in m_chosen and asks for its files, while refresh() redraws the labels from what
 * is already held. Both reads are coroutines that may finish late, so each checks the window's
 * QPointer and m_reads before it touches a widget, and the one for files checks m_chosen too.
 */
#include "history_window.h"

#include "providers/run_files_model.h"
#include "providers/run_history_model.h"
#include "providers/sorting_provider.h"
#include "theme/app_theme.h"
#include "widgets/accent_button.h"
#include "widgets/card.h"
#include "widgets/deferred_refresh.h"
#include "widgets/drop_down.h"
#include "widgets/run_files_filter.h"
#include "widgets/run_row_delegate.h"
#include "widgets/status_bar.h"
#include "widgets/text_style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Settings the two lists have in common; buildRunsCard() then overrides the uniform row heights
// for its wrapping summaries.
QListView *listView(const QString &name, QWidget *parent)
{
    auto *list = new QListView(parent);
    // Rows all have one height, so the view lays out and asks for only those on screen.
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setWordWrap(false);
    // A text too long for its row loses its middle, so its start and its end, such as a file's
    // extension, stay readable.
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
    resize(1000, 640);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    m_problem = TextStyle{13, QFont::Normal, AppTheme::danger}.label(QString(), this);
    m_problem->setWordWrap(true);
    m_problem->setVisible(false);
    column->addWidget(m_problem);

    auto *panes = new QHBoxLayout;
    panes->setSpacing(16);
    column->addLayout(panes, 1);
    // The stretch factors share the width 2 to 3: of 1000 pixels, 40 go to the margins and 16 to
    // the gap, leaving 944, or about 378 and 566 where the cards' own size limits allow it.
    panes->addWidget(buildRunsCard(), 2);
    panes->addWidget(buildDetailsCard(), 3);

    // Must come after buildRunsCard(): setModel() gives the view a new selection model, and a
    // connection made to an earlier one would hear nothing.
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

QWidget *HistoryWindow::buildRunsCard()
{
    auto *card = new Card(this);
    card->contentLayout()->setSpacing(12);
    card->contentLayout()->addWidget(
        TextStyle{18, QFont::DemiBold, AppTheme::darkSlate}.label(tr("Sort Runs"), card));
    m_runList = listView(tr("Sort runs, newest first"), card);
    // A run's summary wraps: its most useful part may be anywhere in it. The rows are laid out anew
    // to the list's width as it changes, all at once: laid out a batch at a time, the rows would
    // vanish for a frame whenever the width changed during a batch.
    m_runList->setUniformItemSizes(false);
    m_runList->setResizeMode(QListView::Adjust);
    m_runList->setItemDelegate(new RunRowDelegate(m_runList));
    m_runList->setModel(m_runs);
    m_runList->setSelectionMode(QAbstractItemView::SingleSelection);
    card->contentLayout()->addWidget(m_runList, 1);
    return card;
}

QWidget *HistoryWindow::buildDetailsCard()
{
    auto *card = new Card(this);
    QVBoxLayout *details = card->contentLayout();
    details->setSpacing(8);
    m_heading = TextStyle{18, QFont::DemiBold, AppTheme::darkSlate}.label(tr("Choose a run"), card);
    m_heading->setWordWrap(true);
    details->addWidget(m_heading);
    m_origin = TextStyle{13, QFont::Normal, AppTheme::textGrey}.label(QString(), card);
    m_origin->setWordWrap(true);
    details->addWidget(m_origin);
    m_result = TextStyle{15, QFont::DemiBold, AppTheme::success}.label(QString(), card);
    m_result->setWordWrap(true);
    details->addWidget(m_result);
    m_counts = TextStyle{13, QFont::Normal, AppTheme::mutedGrey}.label(QString(), card);
    m_counts->setWordWrap(true);
    details->addWidget(m_counts);
    auto *undoLine = new QHBoxLayout;
    undoLine->setSpacing(12);
    m_undoState = TextStyle{13, QFont::Normal, AppTheme::textGrey, true}.label(QString(), card);
    m_undoState->setWordWrap(true);
    undoLine->addWidget(m_undoState, 1);
    m_undo = new AccentButton(tr("&Undo"), card, AccentButton::Look::outlined);
    m_undo->setAccessibleName(tr("Undo this run"));
    m_undo->setAccessibleDescription(tr("Move the files of this run back where they were"));
    m_undo->setEnabled(false);
    m_undo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    undoLine->addWidget(m_undo);
    details->addLayout(undoLine);
    details->addSpacing(8);

    auto *filterLine = new QHBoxLayout;
    filterLine->setSpacing(12);
    m_fileSearch = new QLineEdit(card);
    m_fileSearch->setPlaceholderText(tr("Search the files"));
    m_fileSearch->setAccessibleName(tr("Search the files of the run"));
    m_fileSearch->setClearButtonEnabled(true);
    TextStyle{14, QFont::Normal, AppTheme::darkSlate}.applyTo(m_fileSearch);
    filterLine->addWidget(m_fileSearch, 2);
    m_fileKind = new DropDown(card);
    m_fileKind->setAccessibleName(tr("Show the files"));
    filterLine->addWidget(m_fileKind, 1);
    details->addLayout(filterLine);
    m_fileFilter = new RunFilesFilter(this);
    // m_files holds all files of the run, while the list sees only those the filter lets through;
    // showFileCount() compares the two.
    m_fileFilter->setSourceModel(m_files);
    connect(m_fileSearch, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_fileFilter->setSearch(text);
        showFileCount();
    });
    connect(m_fileKind, &QComboBox::currentIndexChanged, this, [this] {
        m_fileFilter->setKind(m_fileKind->currentData().toInt());
        showFileCount();
    });
    m_fileList = listView(tr("Files of the run"), card);
    m_fileList->setModel(m_fileFilter);
    m_fileList->setSelectionMode(QAbstractItemView::NoSelection);
    details->addWidget(m_fileList, 1);
    m_fileCount = TextStyle{13, QFont::Normal, AppTheme::textGrey}.label(QString(), card);
    details->addWidget(m_fileCount);
    // m_files is still empty here, so the entries appear without counts and the first one is
    // selected.
    showKinds();
    return card;
}

// Each kind with its count, so that "Failed (1)" says before it is chosen what it will show.
void HistoryWindow::showKinds()
{
    // Without this, clear() would set the index to -1 and the handler would pass the filter an
    // invalid currentData(), which toInt() turns into 0, before the old choice is back.
    const QSignalBlocker quiet(m_fileKind);
    const int chosen = m_fileKind->currentIndex();
    const bool any = m_files->rowCount() > 0;
    const auto named = [any](const QString &name, qsizetype count) {
        return any ? tr("%1 (%2)").arg(name).arg(count) : name;
    };
    m_fileKind->clear();
    m_fileKind->addItem(named(tr("Every file"), m_files->rowCount()), -1);
    m_fileKind->addItem(named(tr("Failed"), m_files->count(RunFilesModel::failed)), RunFilesModel::failed);
    m_fileKind->addItem(named(tr("Restored"), m_files->count(RunFilesModel::restored)),
                        RunFilesModel::restored);
    m_fileKind->addItem(named(tr("Left in place"), m_files->count(RunFilesModel::leftAlone)),
                        RunFilesModel::leftAlone);
    // The entries keep their order, so the index alone restores the choice: with "Failed" at 1
    // chosen, the next run opens on "Failed" too, and the filter's kind still fits. On the first
    // fill the index was -1, which becomes 0, the entry for every file.
    m_fileKind->setCurrentIndex(std::max(chosen, 0));
}

// With 3 of 40 files passing the filter this reads "3 of 40 files", with all 40 "40 files". tr()
// fills in %n, by which a translation picks its plural form, and arg() then fills in %1.
void HistoryWindow::showFileCount()
{
    const int shown = m_fileFilter->rowCount();
    const int all = m_files->rowCount();
    m_fileCount->setText(shown == all ? tr("%n files", nullptr, all)
                                      : tr("%1 of %n files", nullptr, all).arg(shown));
}

// Making another row current is enough, as the selection signal then calls choose(), which loads
// the files. The id of a run not listed waits in m_wanted for the next answer to reload(); no read
// is started here.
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
    // choose() notes the same number, so counting it up also discards file lists still on their
    // way for the old list of runs.
    const quint64 read = ++m_reads;
    // The lambda captures nothing, because the closure is gone when this statement ends while the
    // coroutine may still be suspended. Its parameters are copied into the coroutine's frame and
    // live as long as it does.
    [](QPointer<HistoryWindow> window, quint64 read,
       QCoro::Task<std::optional<QList<JournalRun>>> reading) -> QCoro::Task<> {
        std::optional<QList<JournalRun>> runs = co_await reading;
        if (!window || read != window->m_reads)
            co_return;
        // A run asked for through showRun() goes before the one selected so far.
        const std::optional<qint64> chosen = window->m_wanted ? window->m_wanted : window->m_chosen;
        window->m_wanted.reset();
        // Emptied so that the old choice does not outlive its list: refresh() shows no run and
        // disables the undo button until choose() sets a new one.
        window->m_chosen.reset();
        // A read that gives no value empties the list, just as a journal without runs does;
        // refresh() then shows the provider's problem text if there is one.
        window->m_runs->setRuns(runs.value_or(QList<JournalRun>()));
        window->refresh();
        // Selecting a row leads through choose() to loaded() once the files have arrived. With no
        // rows there is nothing to select, so the signal is sent from here. A run missing from the
        // new list gives way to row 0.
        if (chosen && window->m_runs->rowOf(*chosen))
            window->showRun(*chosen);
        else if (window->m_runs->rowCount() > 0)
            window->m_runList->setCurrentIndex(window->m_runs->index(0));
        else
            emit window->loaded();
    }(self, read, m_provider.journalRuns(RunHistoryModel::maximumRuns));
}

// An invalid index has row -1; where the model has no run for the row, the details and the files
// are emptied.
void HistoryWindow::choose(int row)
{
    const JournalRun *run = m_runs->runAt(row);
    if (!run) {
        m_chosen.reset();
        m_files->clear();
        showKinds();
        showFileCount();
        refresh();
        return;
    }
    m_chosen = run->id;
    // The labels change at once from the model, while the file list keeps its former content until
    // the read below ends.
    refresh();
    const quint64 read = m_reads;
    [](QPointer<HistoryWindow> window, quint64 read, qint64 id,
       QCoro::Task<std::optional<Journal::RunFiles>> reading) -> QCoro::Task<> {
        std::optional<Journal::RunFiles> files = co_await reading;
        // Going from run 7 to run 9 while the files of 7 are being read makes m_chosen 9, so the
        // answer for 7 is dropped here and cannot fill the list under the heading of 9.
        if (!window || read != window->m_reads || window->m_chosen != id)
            co_return;
        if (files)
            window->m_files->setFiles(std::move(*files));
        else
            window->m_files->clear();
        window->showKinds();
        window->showFileCount();
        emit window->loaded();
    }(QPointer<HistoryWindow>(this), read, run->id, m_provider.journalRunFiles(run->id));
}

// Starts no read: it works from the run list and the provider's present state, so it can be
// repeated whenever either changes.
void HistoryWindow::refresh()
{
    const std::optional<QString> &problem = m_provider.journalProblem();
    m_problem->setVisible(problem.has_value());
    m_problem->setText(problem.value_or(QString()));

    const std::optional<int> row = m_chosen ? m_runs->rowOf(*m_chosen) : std::nullopt;
    const JournalRun *run = row ? m_runs->runAt(*row) : nullptr;
    if (!run) {
        m_heading->setText(m_runs->rowCount() > 0 ? tr("Choose a run") : tr("No sort runs yet"));
        for (QLabel *line : {m_origin, m_result, m_counts, m_undoState})
            line->clear();
        m_undo->setEnabled(false);
        return;
    }
    m_heading->setText(RunHistoryModel::heading(*run));
    m_origin->setText(RunHistoryModel::origin(*run));
    const QString result = RunHistoryModel::result(*run);
    m_result->setText(result);
    // The colour follows from the result's wording, so the style is applied again with each new
    // text.
    TextStyle{15, QFont::DemiBold, StatusBar::statusColor(result).rgba()}.applyTo(m_result);
    m_counts->setText(RunHistoryModel::counts(*run));
    // This label is left out of the hiding below: even when empty, its stretch keeps the button at
    // the right edge.
    m_undoState->setText(RunHistoryModel::undoState(*run));
    for (QLabel *line : {m_origin, m_result, m_counts})
        line->setVisible(!line->text().isEmpty());
    // Undo is offered only while the provider is idle; after a scan, sort or undo ends, the button
    // stays off until the next refresh().
    const bool busy = m_provider.isScanning() || m_provider.isSorting() || m_provider.isUndoing();
    m_undo->setEnabled(RunHistoryModel::canUndo(*run) && !busy);
}

QString HistoryWindow::resultText() const
{
    return m_result->text();
}

QString HistoryWindow::countsText() const
{
    return m_counts->text();
}

QString HistoryWindow::fileCountText() const
{
    return m_fileCount->text();
}
