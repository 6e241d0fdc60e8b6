/*
 * Lists the provider's plan in a table that can be searched, filtered and sorted. The constructor
 * builds an empty table; rows arrive once reload() is called. That takes a copy of the plan, has a
 * worker build the rows, and hands them to the model back on the window's thread. The table reads
 * the model through the filter, so search and category change what is shown without building rows
 * again. The count line is not tied to the model, so code that changes rows or filter calls
 * showCount() afterwards.
 */
#include "whole_plan_window.h"

#include "providers/sorting_provider.h"
#include "services/sorting/subfolder_walk.h"
#include "theme/app_theme.h"
#include "widgets/text_style.h"
#include "widgets/whole_plan_filter.h"
#include "widgets/whole_plan_model.h"

#include <QComboBox>
#include <QDir>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>
#include <QtConcurrent>

WholePlanWindow::WholePlanWindow(SortingProvider &provider, QWidget *parent)
    : QDialog(parent)
    , m_provider(provider)
    , m_model(new WholePlanModel(this))
    , m_filter(new WholePlanFilter(this))
{
    setWindowTitle(tr("Whole plan"));
    resize(760, 620);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(TextStyle{18, QFont::DemiBold, AppTheme::darkSlate}.label(tr("Sorting Preview"), this));

    auto *controls = new QHBoxLayout;
    controls->setSpacing(12);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("Search by file name"));
    m_search->setAccessibleName(tr("Search the plan"));
    m_search->setClearButtonEnabled(true);
    controls->addWidget(m_search, 2);
    m_category = new QComboBox(this);
    m_category->setAccessibleName(tr("Show the files of"));
    // The data beside each label is what setCategory() receives, so the translated wording of the
    // first and last entries plays no part in filtering.
    m_category->addItem(tr("Every file"), QString());
    for (const FileCategoryConfig *config : FileCategoryConfig::allCategories())
        m_category->addItem(config->displayName, config->displayName);
    m_category->addItem(tr("Left in place"), WholePlanFilter::leftInPlace());
    controls->addWidget(m_category, 1);
    column->addLayout(controls);

    m_filter->setSourceModel(m_model);
    m_table = new QTableView(this);
    m_table->setModel(m_filter);
    m_table->setAccessibleName(tr("Every file of the plan"));
    // Turning sorting on sorts at once by the header's current column, so the reset to column -1
    // has to follow it.
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(-1, Qt::AscendingOrder); // the rows come by name; a heading sorts anew
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->verticalHeader()->hide();
    // Every row has the one height, so that 20,000 rows cost no measuring.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 10);
    // The file and destination columns share the width that the fixed size column leaves.
    m_table->horizontalHeader()->setSectionResizeMode(WholePlanModel::fileColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(WholePlanModel::destinationColumn,
                                                      QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(WholePlanModel::sizeColumn, QHeaderView::Fixed);
    m_table->horizontalHeader()->resizeSection(WholePlanModel::sizeColumn, 90);
    column->addWidget(m_table, 1);

    m_count = TextStyle{13, QFont::Normal, AppTheme::textGrey}.label(QString(), this);
    column->addWidget(m_count);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_filter->setSearch(text);
        showCount();
    });
    connect(m_category, &QComboBox::currentIndexChanged, this, [this] {
        m_filter->setCategory(m_category->currentData().toString());
        showCount();
    });
}

void WholePlanWindow::reload()
{
    // Plan and folder are read here, on the window's thread, and captured by value, so the worker
    // does not touch the provider.
    const QList<FileMoveOperation> plan = m_provider.previewFiles();
    const QString folder = m_provider.selectedFolder().value_or(QString());
    // Each reload takes a number. If a second starts before the first ends, the first finds
    // m_reads at 2 instead of its own 1 and drops its rows, whichever finishes first.
    const quint64 read = ++m_reads;
    m_count->setText(tr("Reading the folder..."));
    auto *watcher = new QFutureWatcher<QList<WholePlanModel::Row>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, read] {
        // The watcher is released before the check, so that a stale read does not leave it behind
        // until the window goes.
        watcher->deleteLater();
        if (read != m_reads)
            return;
        m_model->setRows(watcher->result());
        showCount();
        emit loaded();
    });
    // The future is set after finished is connected, so that a quick result is not missed.
    watcher->setFuture(QtConcurrent::run([plan, folder] { return WholePlanModel::build(plan, folder); }));
}

// With 200 rows of which 12 pass the filter it says "12 of 200 files", and when none are hidden
// just the total.
void WholePlanWindow::showCount()
{
    const int shown = m_filter->rowCount();
    const int all = m_model->rowCount();
    QString count =
        shown == all ? tr("%n files", nullptr, all) : tr("%1 of %n files", nullptr, all).arg(shown);
    if (m_provider.subfolderOptions().include)
        count += QStringLiteral(" \u00b7 ") + SubfolderWalk::describe(m_provider.subfolderCounts());
    m_count->setText(count);
}
