#pragma once

#include "card.h"
#include "providers/sorting_provider.h"

#include <functional>

class Pill;
class PreviewListModel;
class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

// The last card: a scan in progress, the per-category counts of the last sort run, the planned
// moves of the last scan, or a hint that there is nothing to show, in that order of precedence.
class PreviewSection : public Card
{
    Q_OBJECT

public:
    // `showRun` opens a run in the history; without it the results offer no details.
    explicit PreviewSection(SortingProvider &provider, QWidget *parent = nullptr,
                            std::function<void(qint64)> showRun = {});

private:
    QWidget *buildScanningView();
    QWidget *buildResultsView();
    QWidget *buildPreviewView();
    QWidget *buildEmptyView();
    void refresh();
    void showResults();
    void showPreview();

    SortingProvider &m_provider;
    QWidget *m_scanningView = nullptr;
    QWidget *m_resultsView = nullptr;
    QWidget *m_previewView = nullptr;
    QWidget *m_emptyView = nullptr;

    std::function<void(qint64)> m_showRun;
    QLabel *m_banner = nullptr;
    QPushButton *m_undo = nullptr;
    QPushButton *m_details = nullptr;
    QLabel *m_undoProblem = nullptr;
    QVBoxLayout *m_resultRows = nullptr;
    CategoryStats m_shownStats;

    Pill *m_planCount = nullptr;
    PreviewListModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_moreFiles = nullptr;
};
