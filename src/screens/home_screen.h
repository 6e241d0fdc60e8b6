#pragma once

#include "services/files/recent_folders.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class AppHeader;
class CardColumn;
class FolderDialog;
class FolderOpener;
class HistoryWindow;
class RulesWindow;
class WholePlanWindow;
class QAction;
class QScrollArea;
class QVBoxLayout;
class SortingProvider;

// The program's one screen: the header, the scrolling column of cards and the status bar. It
// holds no state; the cards follow the SortingProvider themselves. It runs the folder choice that
// "Browse" starts, takes a folder dropped onto the window, opens folders in the file manager, and
// lists each folder the user sorts among the desktop's recently used ones.
class HomeScreen : public QWidget
{
    Q_OBJECT

public:
    static constexpr int columnWidth = 700;
    // In a window wider than the default 900, the preview card takes the width beyond it, up to
    // this much, while the other cards keep the column's width.
    static constexpr int defaultWindowWidth = 900;
    static constexpr int widePreviewWidth = 1200;

    // Ctrl+R: the window of the user's own rules, which the screen opens.
    QAction *rulesAction() const { return m_rulesAction; }
    static constexpr int columnMargin = 24;

    HomeScreen(SortingProvider &provider, FolderDialog &folderDialog, FolderOpener &folderOpener,
               QWidget *parent = nullptr);

    // The folder the dialog opens at: the one chosen last while it is still there, else the user's
    // home folder; never the process's working directory.
    QString dialogStartFolder() const;
    // Opens the history, at the run when one is given.
    void openHistory(std::optional<qint64> run);

signals:
    void rulesWindowRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void selectFolder();
    void openWholePlan();
    void openRules();
    void openAbout();
    void installShortcuts();
    // A folder the user had sorted joins the desktop's recently used ones.
    void noteSortedFolder();
    void fitColumnsToViewport();
    // Below the height that shows the options and the Sort button with the regular spacing, the
    // header takes one line and the cards tighten, so that both stay in view without scrolling.
    void setCompact(bool compact);

    SortingProvider &m_provider;
    FolderDialog &m_folderDialog;
    QPointer<HistoryWindow> m_history;
    QPointer<WholePlanWindow> m_wholePlan;
    QPointer<RulesWindow> m_rules;
    QScrollArea *m_scrollArea = nullptr;
    QVBoxLayout *m_middle = nullptr;
    AppHeader *m_header = nullptr;
    CardColumn *m_top = nullptr;
    CardColumn *m_previewColumn = nullptr;
    int m_regularHeight = 0;
    bool m_compact = false;
    QAction *m_rulesAction = nullptr;
    RecentFolders m_recentFolders;
    std::optional<QString> m_sortingFolder; // of the run under way
};
