#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

class FolderDialog;
class HistoryWindow;
class SortingProvider;

// The program's one screen: the header, the scrolling column of cards and the status bar. It
// holds no state; the cards follow the SortingProvider themselves. It runs the folder choice that
// "Browse" starts.
class HomeScreen : public QWidget
{
    Q_OBJECT

public:
    static constexpr int columnWidth = 700;
    static constexpr int columnMargin = 24;

    HomeScreen(SortingProvider &provider, FolderDialog &folderDialog, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void selectFolder();
    // Opens the history, at the run when one is given.
    void openHistory(std::optional<qint64> run);

    SortingProvider &m_provider;
    FolderDialog &m_folderDialog;
    QPointer<HistoryWindow> m_history;
};
