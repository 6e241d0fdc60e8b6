/*
 * Presents the state of a sorting provider as one card with four views, of which one is visible at
 * a time: scanning, results, preview or empty. The views are built once in the constructor; after
 * that refresh() picks the view, settles the card's height and the focus, fills the view from the
 * provider and then switches visibility. Button handlers ask the provider for the run or folder at
 * the moment of the click, and hand opening and run details to the two callbacks given at
 * construction. The card remembers the last folder and category counts it showed, to tell a rescan
 * from a new folder and to avoid rebuilding unchanged rows.
 */
#include "preview_section.h"

#include "accent_button.h"
#include "category_row.h"
#include "deferred_refresh.h"
#include "divider.h"
#include "failure_text.h"
#include "icon_view.h"
#include "pill.h"
#include "preview_list_model.h"
#include "preview_row_delegate.h"
#include "progress_spinner.h"
#include "rounded_panel.h"
#include "services/sorting/subfolder_walk.h"
#include "text_style.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr QRgb headingGrey = 0xFF424242;

// The scanning and empty views both start from this layout; the empty view then replaces its
// margins, spacing and alignment.
QVBoxLayout *centredColumn(QWidget *view)
{
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 28, 0, 28);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignHCenter);
    return column;
}

QString filesText(qsizetype count)
{
    return PreviewSection::tr("%1 files").arg(count);
}

} // namespace

PreviewSection::PreviewSection(SortingProvider &provider, OpenFolder openFolder, ShowRun showRun,
                               QWidget *parent)
    : Card(parent)
    , m_provider(provider)
    , m_openFolder(std::move(openFolder))
    , m_showRun(std::move(showRun))
{
    // All four views have to exist before the first refresh(), which touches the model in the
    // preview view and sets the visibility of every view, whichever one is chosen.
    m_scanningView = buildScanningView();
    m_resultsView = buildResultsView();
    m_previewView = buildPreviewView();
    m_emptyView = buildEmptyView();
    for (QWidget *view : {m_scanningView, m_resultsView, m_previewView, m_emptyView})
        contentLayout()->addWidget(view);
    new DeferredRefresh(
        provider, [this] { refresh(); }, this);
    // Called directly so that the card already shows a single view when the constructor returns.
    refresh();
}

QWidget *PreviewSection::buildScanningView()
{
    auto *view = new QWidget(this);
    auto *column = centredColumn(view);
    column->addWidget(new ProgressSpinner(40, QColor(AppTheme::primary), view), 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(TextStyle{15, QFont::Normal, AppTheme::textGrey}.label(tr("Scanning folder..."), view),
                      0, Qt::AlignHCenter);
    return view;
}

QWidget *PreviewSection::buildResultsView()
{
    auto *view = new QWidget(this);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *banner = new RoundedPanel(AppTheme::withOpacity(AppTheme::success, 0.1), QColor(), 12, view);
    auto *bannerLine = new QHBoxLayout(banner);
    bannerLine->setContentsMargins(16, 16, 16, 16);
    bannerLine->setSpacing(12);
    m_bannerIcon = new IconView(QStringLiteral("check_circle"), 28, QColor(AppTheme::success), banner);
    bannerLine->addWidget(m_bannerIcon, 0, Qt::AlignTop);
    m_banner = TextStyle{18, QFont::DemiBold, AppTheme::success}.label(QString(), banner);
    m_banner->setWordWrap(true);
    bannerLine->addWidget(m_banner, 1);
    column->addWidget(banner);
    m_automatic = TextStyle{13, QFont::DemiBold, AppTheme::mutedGrey}.label(QString(), view);
    m_automatic->setWordWrap(true);
    column->addWidget(m_automatic);

    // The run can be taken back, and its failures read in the history.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_undo = new AccentButton(tr("Undo"), view, AccentButton::Look::outlined);
    m_undo->setAccessibleName(tr("Undo this sort run"));
    m_undo->setAccessibleDescription(tr("Put the files of this run back where they were"));
    m_undo->setObjectName(QStringLiteral("undo"));
    // The run is looked up at the click rather than captured here, because this button outlives a
    // single run; without a run id the click does nothing.
    connect(m_undo, &QPushButton::clicked, this, [this] {
        if (const std::optional<qint64> run = m_provider.lastRunId())
            m_provider.undoRun(*run);
    });
    actions->addWidget(m_undo);
    m_details = new AccentButton(tr("Show details"), view, AccentButton::Look::light);
    m_details->setCursor(Qt::PointingHandCursor);
    m_details->setAccessibleName(tr("Show the details of this sort run"));
    m_details->setObjectName(QStringLiteral("details"));
    connect(m_details, &QPushButton::clicked, this, [this] {
        if (const std::optional<qint64> run = m_provider.lastRunId(); run && m_showRun)
            m_showRun(*run);
    });
    actions->addWidget(m_details);
    actions->addStretch(1);
    column->addLayout(actions);
    m_undoProblem = TextStyle{13, QFont::Normal, AppTheme::textGrey}.label(QString(), view);
    m_undoProblem->setWordWrap(true);
    column->addWidget(m_undoProblem);
    m_failures = TextStyle{13, QFont::Normal, AppTheme::danger}.label(QString(), view);
    m_failures->setWordWrap(true);
    m_failures->setAccessibleName(tr("Files not moved"));
    column->addWidget(m_failures);

    auto *heading = TextStyle{16, QFont::DemiBold, headingGrey}.label(tr("Files Sorted by Category"), view);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);

    m_resultRows = new QVBoxLayout;
    m_resultRows->setSpacing(6);
    column->addLayout(m_resultRows);

    // The run's folder, at the card's foot.
    auto *foot = new QHBoxLayout;
    foot->addStretch(1);
    m_openFolderButton = new AccentButton(tr("Open folder"), view, AccentButton::Look::outlined);
    m_openFolderButton->setAccessibleDescription(tr("Show the sorted folder in the file manager"));
    m_openFolderButton->setObjectName(QStringLiteral("openFolder"));
    // Without a callback to open folders the button stays hidden. showResults() applies the same
    // condition to the button for the moved files, and makes the category rows without a folder or
    // a click handler.
    m_openFolderButton->setVisible(static_cast<bool>(m_openFolder));
    connect(m_openFolderButton, &QPushButton::clicked, this, [this] {
        if (const auto &folder = m_provider.selectedFolder())
            openFolder(*folder);
    });
    m_showMoved = new AccentButton(tr("Show the moved files"), view, AccentButton::Look::light);
    m_showMoved->setAccessibleDescription(tr("Show the files this run moved, selected in the file manager"));
    m_showMoved->setObjectName(QStringLiteral("showMoved"));
    connect(m_showMoved, &QPushButton::clicked, this, [this] {
        if (const auto &folder = m_provider.selectedFolder())
            openFolder(*folder, m_provider.runSummary().movedFiles);
    });
    // Inserted ahead of the stretch that is already in the line, so this button stands at the left
    // edge and the open button at the right.
    foot->insertWidget(0, m_showMoved);
    foot->addWidget(m_openFolderButton);
    column->addLayout(foot);
    m_openProblem = TextStyle{13, QFont::Normal, AppTheme::danger}.label(QString(), view);
    m_openProblem->setWordWrap(true);
    // Stays hidden until openFolder() gets a negative answer from the callback.
    m_openProblem->hide();
    column->addWidget(m_openProblem);
    return view;
}

QWidget *PreviewSection::buildPreviewView()
{
    auto *view = new QWidget(this);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new IconView(QStringLiteral("preview"), 22, QColor(AppTheme::primary), view));
    header->addWidget(TextStyle{18, QFont::DemiBold, AppTheme::darkSlate}.label(tr("Sorting Preview"), view));
    header->addStretch();
    m_planCount = new Pill(view);
    header->addWidget(m_planCount);
    column->addLayout(header);

    column->addWidget(new Divider(view));

    // The model reads the provider's plan by row position, so it has to be refreshed whenever the
    // plan changes, even while this view is hidden.
    m_model = new PreviewListModel(m_provider, view);
    m_list = new QListView(view);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PreviewRowDelegate(m_list));
    // Rows all have one height, so the view lays out and paints only those on screen.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAccessibleName(tr("Sorting preview"));
    column->addWidget(m_list);

    // The line that counts the rest of the plan opens all of it.
    m_moreFiles = new QPushButton(view);
    m_moreFiles->setFlat(true);
    m_moreFiles->setCursor(Qt::PointingHandCursor);
    m_moreFiles->setObjectName(QStringLiteral("moreFiles"));
    TextStyle{13, QFont::Normal, AppTheme::textGrey, true}.applyTo(m_moreFiles);
    // The selectors use the object name set above, so a change to that name has to be made here as
    // well or the rules stop matching.
    m_moreFiles->setStyleSheet(
        QStringLiteral("QPushButton#moreFiles { border: none; background: transparent; color: #757575; "
                       "padding: 4px; } QPushButton#moreFiles:hover { text-decoration: underline; }"));
    m_moreFiles->setAccessibleDescription(tr("Show every file of the plan"));
    m_moreFiles->setToolTip(tr("Show every file of the plan"));
    connect(m_moreFiles, &QPushButton::clicked, this, &PreviewSection::wholePlanRequested);
    column->addWidget(m_moreFiles, 0, Qt::AlignHCenter);
    m_leftByRules = TextStyle{13, QFont::Normal, AppTheme::textGrey}.label(QString(), view);
    m_leftByRules->setObjectName(QStringLiteral("leftByRules"));
    m_leftByRules->setWordWrap(true);
    m_leftByRules->hide();
    column->addWidget(m_leftByRules, 0, Qt::AlignHCenter);
    m_subfolders = TextStyle{13, QFont::Normal, AppTheme::textGrey}.label(QString(), view);
    m_subfolders->setObjectName(QStringLiteral("subfolders"));
    m_subfolders->setWordWrap(true);
    m_subfolders->setAlignment(Qt::AlignCenter);
    m_subfolders->hide();
    column->addWidget(m_subfolders, 0, Qt::AlignHCenter);
    return view;
}

QWidget *PreviewSection::buildEmptyView()
{
    auto *view = new QWidget(this);
    auto *column = centredColumn(view);
    // Kept low, so that the start screen fits a window of the default size without scrolling.
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(4);
    // Centred item by item, so that the hint, which may be a long error, wraps at the card's width.
    column->setAlignment(Qt::Alignment());
    column->addWidget(new IconView(QStringLiteral("search_off"), 40, QColor(AppTheme::lightGrey), view), 0,
                      Qt::AlignHCenter);
    column->addWidget(TextStyle{16, QFont::Normal, AppTheme::textGrey}.label(tr("No files to preview"), view),
                      0, Qt::AlignHCenter);
    m_emptyHint = TextStyle{13, QFont::Normal, AppTheme::dimGrey}.label(QString(), view);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    column->addWidget(m_emptyHint);
    return view;
}

// The order of the tests sets the priority: a scan under way hides old results, and completed
// results with category counts come before a plan. A completed run without any counts falls
// through to the plan, or to the empty view if there is none.
void PreviewSection::refresh()
{
    QWidget *shown = m_emptyView;
    if (m_provider.isScanning())
        shown = m_scanningView;
    else if (m_provider.sortCompleted() && !m_provider.categoryStats().isEmpty())
        shown = m_resultsView;
    else if (!m_provider.previewFiles().isEmpty())
        shown = m_previewView;

    // Kept in step while hidden too, so that no row outlives the plan entry it reads.
    m_model->refresh();
    // These two calls come before the visibility changes below: the height has to be taken while
    // the old content still fills the card, and the focus has to be moved before Qt passes it on
    // from a widget being hidden.
    holdHeightWhileRescanning(shown);
    keepFocus(shown);
    if (shown == m_resultsView)
        showResults();
    else if (shown == m_previewView)
        showPreview();
    else if (shown == m_emptyView)
        showEmpty();
    for (QWidget *view : {m_scanningView, m_resultsView, m_previewView, m_emptyView})
        view->setVisible(view == shown);
}

// Keeps the card from collapsing to the spinner's height when the folder already on show is
// scanned again. A card 600 pixels high gets a minimum height of 600, which is dropped at the
// first refresh that shows another view. A refresh that finds a newly selected folder also drops
// it and remembers that folder.
void PreviewSection::holdHeightWhileRescanning(QWidget *shown)
{
    const bool rescanning = shown == m_scanningView && m_shownFolder == m_provider.selectedFolder();
    if (!rescanning) {
        setMinimumHeight(0);
        m_shownFolder = m_provider.selectedFolder();
    } else if (minimumHeight() == 0) {
        // Reached when no height is held yet, so further refreshes during the same scan keep the
        // first measurement.
        setMinimumHeight(height());
    }
}

// The reasons are tried from the most basic one: no folder selected, then a scan that reported a
// problem, then a folder with nothing to sort. In the last case the subfolder counts are added on
// a second line if subfolders are included.
void PreviewSection::showEmpty()
{
    if (!m_provider.selectedFolder())
        m_emptyHint->setText(tr("Select a folder to see sorting preview"));
    else if (const std::optional<QString> &error = m_provider.scanProblem())
        m_emptyHint->setText(*error);
    else
        m_emptyHint->setText(m_provider.subfolderOptions().include
                                 ? tr("No files to sort in this folder") + u'\n' +
                                       SubfolderWalk::describe(m_provider.subfolderCounts())
                                 : tr("No files to sort in this folder"));
}

void PreviewSection::showResults()
{
    m_banner->setText(m_provider.statusMessage());
    // A run id means that the run can be looked up again, so both the undo and the details button
    // depend on it, as does the promise in the text about automatic runs.
    const bool journaled = m_provider.lastRunId().has_value();
    m_undo->setVisible(journaled);
    // Busy rather than disabled, so that an undo under way keeps the focus on the control pressed.
    m_undo->setBusy(m_provider.isScanning() || m_provider.isSorting() || m_provider.isUndoing());
    // Details are offered for runs with failures, and only if a callback exists to show them.
    m_details->setVisible(journaled && m_showRun && m_provider.runSummary().failed > 0);
    const std::optional<QString> &problem = m_provider.journalProblem();
    m_undoProblem->setVisible(problem.has_value());
    m_undoProblem->setText(problem.value_or(QString()));
    showOutcomeIcon();
    showFailures();
    m_showMoved->setVisible(m_openFolder && !m_provider.runSummary().movedFiles.isEmpty());
    const SortRunSummary &summary = m_provider.runSummary();
    m_automatic->setVisible(summary.automatic);
    if (summary.automatic)
        m_automatic->setText(journaled ? tr("Tidora sorted this folder by itself. Undo puts the files back.")
                                       : tr("Tidora sorted this folder by itself."));
    // The rows depend on these counts, so equal counts end the method here and the existing rows
    // stay as they are. Whatever must follow each refresh, such as the banner, buttons and
    // failures, has to be set above this point.
    const CategoryStats &stats = m_provider.categoryStats();
    if (stats == m_shownStats)
        return;
    m_shownStats = stats;
    // takeAt() hands the layout item over to the caller, and deleting the item does not delete its
    // widget, so both are deleted.
    while (QLayoutItem *item = m_resultRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool opens = static_cast<bool>(m_openFolder);
    QWidget *before = m_details;
    // The counts are keyed by display name, while the folder on disk may be named differently, so
    // the folder is looked up among the known categories. A key that matches none leaves the
    // folder name empty, and its row is made without a click handler.
    for (const auto &[category, count] : stats) {
        QString folderName;
        for (const FileCategoryConfig *config : FileCategoryConfig::allCategories()) {
            if (config->displayName == category)
                folderName = config->folderName;
        }
        auto *row =
            new CategoryRow(category, filesText(count), opens ? folderName : QString(), m_resultsView);
        // The folder name is captured by value because the loop variable is gone by the time of a
        // click; the parent folder is read at the click. With /data/Downloads selected and the
        // folder name Pictures, the row opens /data/Downloads/Pictures.
        if (opens && !folderName.isEmpty()) {
            connect(row, &QAbstractButton::clicked, this, [this, folderName] {
                if (const auto &folder = m_provider.selectedFolder())
                    openFolder(QDir(*folder).filePath(folderName));
            });
        }
        m_resultRows->addWidget(row);
        // Made last, the rows would come last to the Tab key; they come between the run's actions
        // and the card's foot.
        QWidget::setTabOrder(before, row);
        before = row;
    }
    // Closes the chain begun at the details button: details, the rows from top to bottom, the
    // moved files, the open button. It has to be rebuilt with the rows, since the old ones were
    // deleted.
    QWidget::setTabOrder(before, m_showMoved);
    QWidget::setTabOrder(m_showMoved, m_openFolderButton);
}

// Relies on refresh() having updated the model first, since the list's height comes from its row
// count. A plan of 35 files gives 20 rows, a height of 20 * (64 + 8) = 1440 pixels, and a line for
// 15 more. A plan of 5 gives 360 pixels and a negative remainder, which hides that line.
void PreviewSection::showPreview()
{
    const qsizetype planned = m_provider.previewFiles().size();
    m_planCount->setText(filesText(planned));
    const int rows = m_model->rowCount();
    // All the card's rows show at once: the page scrolls, never a list inside it.
    m_list->setFixedHeight(rows * (PreviewRowDelegate::rowHeight + PreviewRowDelegate::rowGap));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const qsizetype more = planned - PreviewListModel::maximumRows;
    m_moreFiles->setVisible(more > 0);
    if (more > 0)
        m_moreFiles->setText(tr("... and %1 more files").arg(more));
    showLeftByRules();
    const bool subfolders = m_provider.subfolderOptions().include;
    m_subfolders->setVisible(subfolders);
    if (subfolders)
        m_subfolders->setText(SubfolderWalk::describe(m_provider.subfolderCounts()));
}

void PreviewSection::showLeftByRules()
{
    // An entry with a rule name was left by that rule; an empty name means that no rule took the
    // file. Each entry adds to exactly one of the two counters, and a counter at zero adds no
    // text, so with both at zero the label is hidden.
    int byRule = 0;
    int unmatched = 0;
    for (const FolderScanJob::LeftInPlace &left : m_provider.leftInPlace())
        ++(left.ruleName.isEmpty() ? unmatched : byRule);
    QStringList lines;
    if (byRule > 0)
        lines << tr("%n left in place by your rules", nullptr, byRule);
    if (unmatched > 0)
        lines << tr("%n left in place: no rule of yours takes them", nullptr, unmatched);
    m_leftByRules->setText(lines.join(QStringLiteral(" \u00b7 ")));
    m_leftByRules->setVisible(!lines.isEmpty());
}

// The first matching case wins, from work in progress through a stopping error and failed files to
// a stopped run. A run with a stop error and three failures therefore shows the error icon, not
// the warning. The status text is searched too, with case-sensitive words, so the wording of the
// provider's messages takes part in the choice.
void PreviewSection::showOutcomeIcon()
{
    // The banner keeps its text and colour; the icon beside it says how the run ended.
    const SortRunSummary &summary = m_provider.runSummary();
    const QString &status = m_provider.statusMessage();
    if (m_provider.isSorting() || m_provider.isUndoing())
        m_bannerIcon->setIcon(QStringLiteral("hourglass_empty"), QColor(AppTheme::warning));
    else if (summary.stopError || status.contains(QLatin1String("Error")))
        m_bannerIcon->setIcon(QStringLiteral("error"), QColor(AppTheme::danger));
    else if (summary.failed > 0 || status.contains(QLatin1String("failed")))
        m_bannerIcon->setIcon(QStringLiteral("warning"), QColor(AppTheme::warning));
    else if (summary.stopped)
        m_bannerIcon->setIcon(QStringLiteral("pause_circle_filled"), QColor(AppTheme::mutedGrey));
    else
        m_bannerIcon->setIcon(QStringLiteral("check_circle"), QColor(AppTheme::success));
}

// Describes up to five failures, one to a line, and sums up the rest: eight failures give five
// lines and then a line for 3 more. An empty list hides the label and leaves its old text unseen.
void PreviewSection::showFailures()
{
    // The first few failures are named here; the history holds every one.
    constexpr int listed = 5;
    const QList<UnmovedFile> &failures = m_provider.runSummary().failures;
    m_failures->setVisible(!failures.isEmpty());
    if (failures.isEmpty())
        return;
    const QString folder = m_provider.selectedFolder().value_or(QString());
    QStringList lines;
    for (qsizetype i = 0; i < std::min<qsizetype>(failures.size(), listed); ++i)
        lines << FailureText::describe(failures.at(i), folder);
    if (failures.size() > listed)
        lines << tr("… and %n more in the history", nullptr, int(failures.size() - listed));
    m_failures->setText(lines.join(u'\n'));
}

// Moves the focus when it sits in a view about to be hidden, so that a keyboard user stays in this
// card. No focus, a focus outside the card, or one already inside the view to be shown is left
// alone. The card is compared separately because isAncestorOf() does not count a widget as its own
// ancestor.
void PreviewSection::keepFocus(QWidget *shown)
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused || (focused != this && !isAncestorOf(focused)) || shown->isAncestorOf(focused))
        return;
    // The preview gives the focus to its list; for the other views the card itself holds it. An
    // undo button focused when a scan begins thus passes the focus to the card, and from there it
    // goes to the list once a plan appears.
    if (shown == m_previewView)
        m_list->setFocus(Qt::OtherFocusReason);
    else if (focused != this)
        setFocus(Qt::OtherFocusReason);
}

// Runs the callback for the folder, with the files to select if there are any, and reports its
// answer in the results view, where the buttons and rows that call this stand.
void PreviewSection::openFolder(const QString &folder, const QStringList &selected)
{
    if (!m_openFolder)
        return;
    // A positive answer also hides the message left by an earlier failed attempt. For
    // /data/Downloads the message names Downloads first and then gives the full path, so that the
    // user can go there by hand.
    const bool answered = m_openFolder(folder, selected);
    // Nothing on screen would show that the click did anything: the card says so.
    m_openProblem->setVisible(!answered);
    if (!answered)
        m_openProblem->setText(tr("No file manager answered, so %1 could not be shown. It is at %2")
                                   .arg(QFileInfo(folder).fileName(), folder));
}
