#pragma once

#include "card.h"
#include "providers/sorting_provider.h"

#include <functional>

class AccentButton;
class IconView;
class Pill;
class PreviewListModel;
class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

// The last card: a scan in progress, the per-category counts of the last sort run, the planned
// moves of the last scan, or what left nothing to show, in that order of precedence. After a run,
// "Open folder" and each category's row open their folders through openFolder, when one is given.
class PreviewSection : public Card
{
    Q_OBJECT

public:
    // Shows a folder in the file manager, with the files given selected; false when nothing answered.
    using OpenFolder = std::function<bool(const QString &folder, const QStringList &selected)>;
    using ShowRun = std::function<void(qint64 run)>;

    // `openFolder` shows a folder in the file manager and `showRun` opens a run in the history;
    // without them the results offer neither.
    explicit PreviewSection(SortingProvider &provider, OpenFolder openFolder = {}, ShowRun showRun = {},
                            QWidget *parent = nullptr);

signals:
    // The user asked for every file of the plan, past the rows the card shows.
    void wholePlanRequested();

private:
    QWidget *buildScanningView();
    QWidget *buildResultsView();
    QWidget *buildPreviewView();
    QWidget *buildEmptyView();
    void refresh();
    void showResults();
    void showOutcomeIcon();
    void showFailures();
    void showPreview();
    void showLeftByRules();
    void showEmpty();
    // A rescan of the folder shown keeps the card's height while it runs, so that the page stays
    // where it was; a new folder's card may shrink at once.
    void holdHeightWhileRescanning(QWidget *shown);
    // The focus in a view about to go waits on the card, and goes on into the plan's list when the
    // plan shows, instead of jumping to a control elsewhere in the window.
    void keepFocus(QWidget *shown);
    void openFolder(const QString &folder, const QStringList &selected = {});

    SortingProvider &m_provider;
    OpenFolder m_openFolder;
    std::optional<QString> m_shownFolder;
    QWidget *m_scanningView = nullptr;
    QWidget *m_resultsView = nullptr;
    QWidget *m_previewView = nullptr;
    QWidget *m_emptyView = nullptr;

    ShowRun m_showRun;
    IconView *m_bannerIcon = nullptr;
    QLabel *m_banner = nullptr;
    AccentButton *m_undo = nullptr;
    AccentButton *m_details = nullptr;
    QLabel *m_undoProblem = nullptr;
    QLabel *m_automatic = nullptr;
    QLabel *m_failures = nullptr;
    QVBoxLayout *m_resultRows = nullptr;
    AccentButton *m_openFolderButton = nullptr;
    AccentButton *m_showMoved = nullptr;
    QLabel *m_openProblem = nullptr;
    CategoryStats m_shownStats;

    Pill *m_planCount = nullptr;
    PreviewListModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QPushButton *m_moreFiles = nullptr;
    QLabel *m_leftByRules = nullptr; // how many files the user's rules leave where they are
    QLabel *m_subfolders = nullptr;  // the subfolders the scan entered and skipped, when it went into them

    QLabel *m_emptyHint = nullptr;
};
