#pragma once

#include "services/rules/rule_file_draft.h"

#include <QWidget>

class QPushButton;
class QTableWidget;

// The categories: the seven built in, whose extensions the user may change, and the user's own.
class CategoryEditor : public QWidget
{
    Q_OBJECT

public:
    explicit CategoryEditor(QWidget *parent = nullptr);

    void showCategories(const QList<CategoryDraft> &categories);
    QTableWidget *table() const { return m_table; }

signals:
    void edited(const QList<CategoryDraft> &categories);
    void restoreDefaults();

private:
    void readTable();
    int builtInCount() const;

    QList<CategoryDraft> m_categories;
    bool m_showing = false;
    QTableWidget *m_table = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_restore = nullptr;
};
