#pragma once

#include <QDialog>
#include <optional>

class AccentButton;
class QComboBox;
class QLabel;
class QLineEdit;
class RunFilesFilter;
class QListView;
class RunFilesModel;
class RunHistoryModel;
class SortingProvider;

// The history of sort runs, in cards as the main window's: the runs newest first on the left, the
// chosen run's result, files and failures on the right, with "Undo" for the run. Reads the journal
// through the provider, never waiting on it.
class HistoryWindow : public QDialog
{
    Q_OBJECT

public:
    explicit HistoryWindow(SortingProvider &provider, QWidget *parent = nullptr);

    // Shows the run once the history has it.
    void showRun(qint64 run);
    RunHistoryModel *runs() const { return m_runs; }
    RunFilesModel *files() const { return m_files; }
    // The files shown: those of the kind chosen that hold the search text.
    RunFilesFilter *shownFiles() const { return m_fileFilter; }
    QLineEdit *fileSearch() const { return m_fileSearch; }
    QComboBox *fileKind() const { return m_fileKind; }
    // The lines of the chosen run: its result as the status line said it, and its counts.
    QString resultText() const;
    QString countsText() const;
    QString fileCountText() const;

signals:
    // The runs are listed, and the chosen run's files are shown.
    void loaded();

private:
    QWidget *buildRunsCard();
    QWidget *buildDetailsCard();
    void reload();
    void choose(int row);
    void refresh();
    void showKinds();
    void showFileCount();

    SortingProvider &m_provider;
    RunHistoryModel *m_runs = nullptr;
    RunFilesModel *m_files = nullptr;
    QLabel *m_problem = nullptr;
    QListView *m_runList = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_origin = nullptr;
    QLabel *m_result = nullptr; // what the status line said
    QLabel *m_counts = nullptr;
    QLabel *m_undoState = nullptr;
    AccentButton *m_undo = nullptr;
    QListView *m_fileList = nullptr;
    RunFilesFilter *m_fileFilter = nullptr;
    QLineEdit *m_fileSearch = nullptr;
    QComboBox *m_fileKind = nullptr;
    QLabel *m_fileCount = nullptr;
    std::optional<qint64> m_chosen;
    std::optional<qint64> m_wanted; // asked for before the runs were read
    quint64 m_reads = 0;            // a newer read makes an older one's answer stale
};
