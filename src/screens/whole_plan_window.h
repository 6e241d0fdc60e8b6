#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class SortingProvider;
class WholePlanFilter;
class WholePlanModel;

// The whole plan of the chosen folder: every planned file, where it goes under the name it will
// have, and the files that stay in place with the reason; searchable by name and filtered by
// category. The rows are worked out on a worker thread, so that the window opens at once.
class WholePlanWindow : public QDialog
{
    Q_OBJECT

public:
    explicit WholePlanWindow(SortingProvider &provider, QWidget *parent = nullptr);

    // Works the rows out afresh from the current plan.
    void reload();
    WholePlanFilter *filter() const { return m_filter; }
    QLineEdit *search() const { return m_search; }
    QComboBox *category() const { return m_category; }

signals:
    // The rows of the latest reload are shown.
    void loaded();

private:
    void showCount();

    SortingProvider &m_provider;
    WholePlanModel *m_model = nullptr;
    WholePlanFilter *m_filter = nullptr;
    QLineEdit *m_search = nullptr;
    QComboBox *m_category = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_count = nullptr;
    quint64 m_reads = 0; // a newer reload makes an older one's rows stale
};
