#pragma once

#include "card.h"
#include "providers/sorting_provider.h"

class Pill;
class PreviewListModel;
class QLabel;
class QListView;
class QVBoxLayout;

// The last card: a scan in progress, the per-category counts of the last sort run, the planned
// moves of the last scan, or a hint that there is nothing to show, in that order of precedence.
class PreviewSection : public Card
{
    Q_OBJECT

public:
    explicit PreviewSection(SortingProvider &provider, QWidget *parent = nullptr);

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

    QLabel *m_banner = nullptr;
    QVBoxLayout *m_resultRows = nullptr;
    CategoryStats m_shownStats;

    Pill *m_planCount = nullptr;
    PreviewListModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_moreFiles = nullptr;
};
