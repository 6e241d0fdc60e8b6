#pragma once

#include <QDialog>

class CategoryEditor;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;
class RuleForm;
class RulePreviewModel;
class RulesEditor;

// The user's rules: the list, a form for the selected rule, the categories, and a live preview of the
// chosen folder by the rules as they are typed. Reads the editor and calls its operations.
class RulesWindow : public QDialog
{
    Q_OBJECT

public:
    explicit RulesWindow(RulesEditor &editor, QWidget *parent = nullptr);

    QListWidget *ruleList() const { return m_rules; }
    RuleForm *form() const { return m_form; }
    CategoryEditor *categories() const { return m_categories; }
    RulePreviewModel *preview() const { return m_previewModel; }
    QLabel *problemLabel() const { return m_problem; }
    QLabel *flagLabel() const { return m_flags; }
    QLabel *summaryLabel() const { return m_summary; }

private:
    QWidget *buildRulesTab();
    QWidget *buildPreview();
    void refresh();
    void refreshList();
    void refreshPreviewSummary();
    void select(int row);
    void moveCurrent(int by);
    void save();

    RulesEditor &m_editor;
    QLabel *m_problem = nullptr;
    QLabel *m_flags = nullptr;
    QWidget *m_diskChange = nullptr;
    QListWidget *m_rules = nullptr;
    RuleForm *m_form = nullptr;
    CategoryEditor *m_categories = nullptr;
    RulePreviewModel *m_previewModel = nullptr;
    QTableView *m_previewTable = nullptr;
    QLabel *m_details = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_save = nullptr;
    int m_current = -1;
    bool m_refreshing = false;
};
