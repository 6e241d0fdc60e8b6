/*
 * Shows the editor's draft rules and turns what the user does into calls on that editor. Clicks,
 * drags and form edits go to RulesEditor, whose changed signal leads back to refresh(), which
 * fills the labels, list, form and category page from the draft. Preview results come on a
 * separate signal and redo just the summary and details. The window's own state is m_current, the
 * selected row or -1 with no rules, and m_refreshing, which keeps the list's signals quiet while
 * code fills it. Handlers that add, remove or move a rule set m_current before calling the editor,
 * so the refresh that follows selects the right row.
 */
#include "screens/rules_window.h"

#include "providers/rules_editor.h"
#include "widgets/category_editor.h"
#include "widgets/rule_form.h"
#include "widgets/rule_preview_model.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

RulesWindow::RulesWindow(RulesEditor &editor, QWidget *parent)
    : QDialog(parent)
    , m_editor(editor)
{
    // Qt shows the [*] placeholder as an asterisk while setWindowModified(true) holds, and as
    // nothing otherwise; refresh() sets that flag.
    setWindowTitle(tr("Rules") + QStringLiteral("[*]"));
    resize(1000, 720);
    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #C62828;"));
    m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_flags = new QLabel(this);
    m_flags->setWordWrap(true);
    m_flags->setStyleSheet(QStringLiteral("color: #A15C00;"));

    m_diskChange = new QWidget(this);
    auto *diskLayout = new QHBoxLayout(m_diskChange);
    diskLayout->setContentsMargins(0, 0, 0, 0);
    diskLayout->addWidget(new QLabel(tr("The rule file was changed on disk."), m_diskChange), 1);
    auto *reload = new QPushButton(tr("&Reload it"), m_diskChange);
    diskLayout->addWidget(reload);
    connect(reload, &QPushButton::clicked, &m_editor, &RulesEditor::reload);

    auto *tabs = new QTabWidget(this);
    tabs->addTab(buildRulesTab(), tr("R&ules"));
    m_categories = new CategoryEditor(this);
    tabs->addTab(m_categories, tr("Cate&gories"));
    // Category edits take the same round trip as rule edits: into the editor here, and back
    // through showCategories() in refresh().
    connect(m_categories, &CategoryEditor::edited, &m_editor, &RulesEditor::setCategories);
    connect(m_categories, &CategoryEditor::restoreDefaults, &m_editor,
            &RulesEditor::restoreDefaultCategories);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(tabs);
    splitter->addWidget(buildPreview());

    auto *buttons = new QDialogButtonBox(this);
    m_save = buttons->addButton(QDialogButtonBox::Save);
    m_save->setToolTip(
        tr("Save the rules (%1)").arg(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText)));
    buttons->addButton(QDialogButtonBox::Close);
    connect(m_save, &QPushButton::clicked, this, &RulesWindow::save);
    auto *saveKey = new QShortcut(QKeySequence::Save, this);
    // The shortcut does not go through the button, so it checks the button's state itself;
    // otherwise the key would save a draft with problems or without changes.
    connect(saveKey, &QShortcut::activated, this, [this] {
        if (m_save->isEnabled())
            save();
    });
    // The Close button has the reject role, so pressing it arrives here as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_problem);
    layout->addWidget(m_flags);
    layout->addWidget(m_diskChange);
    layout->addWidget(splitter, 1);
    layout->addWidget(buttons);

    connect(&m_editor, &RulesEditor::changed, this, &RulesWindow::refresh);
    connect(&m_editor, &RulesEditor::previewChanged, this, &RulesWindow::refreshPreviewSummary);
    // This has to come after all the widgets exist, since refresh() writes to the form, the
    // categories and the Save button without checking them for null.
    refresh();
    select(m_editor.draft().rules.isEmpty() ? -1 : 0);
}

QWidget *RulesWindow::buildRulesTab()
{
    auto *tab = new QWidget(this);
    m_rules = new QListWidget(tab);
    m_rules->setAccessibleName(tr("Rules, the first that takes a file wins"));
    m_rules->setDragDropMode(QAbstractItemView::InternalMove);
    m_rules->setDefaultDropAction(Qt::MoveAction);
    // Filling the list moves its current row too. Without the guard, setCurrentRow() in
    // refreshList() would come back through select() and start another refresh inside the first.
    connect(m_rules, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_refreshing)
            select(row);
    });
    // A drag has already moved the item in the list when this runs, so the editor is told to
    // follow.
    connect(m_rules->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int, const QModelIndex &, int row) {
                if (m_refreshing)
                    return;
                // Qt gives the target as the row before which the item lands, counted before the
                // move. Dragging row 0 below row 2 reports 3, and the item ends at 2; dragging row
                // 3 above row 1 reports 1, which needs no correction.
                const int to = row > start ? row - 1 : row;
                m_current = to;
                m_editor.moveRule(start, to);
            });

    auto *add = new QPushButton(tr("&Add"), tab);
    auto *remove = new QPushButton(tr("Re&move"), tab);
    auto *duplicate = new QPushButton(tr("Du&plicate"), tab);
    auto *up = new QPushButton(tr("Move u&p"), tab);
    auto *down = new QPushButton(tr("Move do&wn"), tab);
    up->setToolTip(tr("Move the rule up (Ctrl+Up)"));
    down->setToolTip(tr("Move the rule down (Ctrl+Down)"));
    connect(add, &QPushButton::clicked, this, [this] {
        // The size before the call is the index that a rule added at the end gets: with three
        // rules, 3. The name is then focused and selected, so that typing replaces it.
        m_current = int(m_editor.draft().rules.size());
        m_editor.addRule();
        m_form->nameField()->setFocus();
        m_form->nameField()->selectAll();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        const int row = m_current;
        // The selection stays on the same row, which now holds the next rule, or moves up when the
        // last one goes. With four rules, removing row 1 keeps 1 and removing row 3 gives 2;
        // removing the sole rule gives -1.
        m_current = std::min(row, int(m_editor.draft().rules.size()) - 2);
        m_editor.removeRule(row);
    });
    connect(duplicate, &QPushButton::clicked, this, [this] {
        const int row = m_current;
        // The selection goes to the row just below the copied rule.
        m_current = row + 1;
        m_editor.duplicateRule(row);
    });
    connect(up, &QPushButton::clicked, this, [this] { moveCurrent(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveCurrent(1); });
    // The widget context limits these keys to the time the list itself has the focus, so the
    // form's fields keep Ctrl+Up and Ctrl+Down for themselves.
    auto *moveUp =
        new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), m_rules, nullptr, nullptr, Qt::WidgetShortcut);
    auto *moveDown =
        new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down), m_rules, nullptr, nullptr, Qt::WidgetShortcut);
    connect(moveUp, &QShortcut::activated, this, [this] { moveCurrent(-1); });
    connect(moveDown, &QShortcut::activated, this, [this] { moveCurrent(1); });

    auto *buttons = new QHBoxLayout;
    add->setObjectName(QStringLiteral("addRule"));
    remove->setObjectName(QStringLiteral("removeRule"));
    duplicate->setObjectName(QStringLiteral("duplicateRule"));
    for (QPushButton *button : {add, remove, duplicate, up, down})
        buttons->addWidget(button);
    auto *left = new QVBoxLayout;
    left->addWidget(m_rules, 1);
    left->addLayout(buttons);

    m_form = new RuleForm(tab);
    // The form does not know which rule it shows; the edit is written to row m_current. Form and
    // m_current must therefore change together, as they do in refreshList().
    connect(m_form, &RuleForm::edited, this,
            [this](const RuleDraft &rule) { m_editor.setRule(m_current, rule); });
    auto *layout = new QHBoxLayout(tab);
    layout->addLayout(left, 2);
    layout->addWidget(m_form, 3);
    return tab;
}

QWidget *RulesWindow::buildPreview()
{
    auto *panel = new QWidget(this);
    m_summary = new QLabel(panel);
    m_previewModel = new RulePreviewModel(m_editor, this);
    m_previewTable = new QTableView(panel);
    m_previewTable->setModel(m_previewModel);
    m_previewTable->setAccessibleName(tr("Preview of the chosen folder by these rules"));
    m_previewTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_previewTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_previewTable->verticalHeader()->hide();
    m_previewTable->horizontalHeader()->setStretchLastSection(true);
    m_previewTable->setWordWrap(false);
    m_details = new QLabel(panel);
    m_details->setWordWrap(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_details->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    connect(
        m_previewTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) { m_details->setText(m_previewModel->details(current.row())); });
    auto *row = new QHBoxLayout;
    row->addWidget(m_previewTable, 3);
    row->addWidget(m_details, 1);
    auto *layout = new QVBoxLayout(panel);
    layout->addWidget(m_summary);
    layout->addLayout(row, 1);
    return panel;
}

// Brings the window in line with the editor, apart from the preview's summary and details. The
// problem text is rebuilt from nothing, so a message left there by a failed save() goes away here.
void RulesWindow::refresh()
{
    QStringList problems;
    if (const auto &fileProblem = m_editor.fileProblem())
        problems.append(*fileProblem);
    // The file's own problem comes first, then those of the draft. The closing note is added for
    // draft problems alone, as a file problem does not hold the preview back here.
    for (const DraftProblem &problem : m_editor.problems())
        problems.append(problem.message);
    if (!m_editor.problems().isEmpty())
        problems.append(
            tr("The preview shows the last rules without a problem; they cannot be saved until then."));
    m_problem->setText(problems.join(u'\n'));
    m_problem->setVisible(!problems.isEmpty());
    QStringList flags;
    for (const RuleFlag &flag : m_editor.flags())
        flags.append(flag.message);
    m_flags->setText(flags.join(u'\n'));
    m_flags->setVisible(!flags.isEmpty());
    m_diskChange->setVisible(m_editor.changedOnDisk());
    // Saving needs both a change and a draft without problems. Flags do not count: a flagged rule
    // can still be saved.
    m_save->setEnabled(m_editor.isModified() && m_editor.problems().isEmpty());
    setWindowModified(m_editor.isModified());
    refreshList();
    m_categories->showCategories(m_editor.draft().categories);
}

// Matches the list and the form to the draft and m_current. It serves both a changed draft and a
// changed selection.
void RulesWindow::refreshList()
{
    m_refreshing = true;
    const QList<RuleDraft> &rules = m_editor.draft().rules;
    // A row that no longer exists falls back to the nearest one: with three rules, 3 becomes 2 and
    // -1 becomes 0. With none, both bounds are -1; a lower bound of 0 would then exceed the upper
    // one, which std::clamp does not allow.
    m_current = std::clamp(m_current, rules.isEmpty() ? -1 : 0, int(rules.size()) - 1);
    // Existing items are reused and just the difference in number is removed or added. takeItem()
    // hands the item over to the caller, hence the delete.
    while (m_rules->count() > rules.size())
        delete m_rules->takeItem(m_rules->count() - 1);
    while (m_rules->count() < rules.size())
        m_rules->addItem(QString());
    for (int i = 0; i < rules.size(); ++i) {
        // Problems and flags name their rule by its index in the draft, which is also its list
        // row. A problem's mark wins over a flag's when a rule has both.
        const bool problem = std::any_of(m_editor.problems().cbegin(), m_editor.problems().cend(),
                                         [i](const DraftProblem &p) { return p.rule == i; });
        const bool flagged = std::any_of(m_editor.flags().cbegin(), m_editor.flags().cend(),
                                         [i](const RuleFlag &f) { return f.rule == i; });
        const QString mark = problem   ? QStringLiteral("\u2717 ")
                             : flagged ? QStringLiteral("\u26a0 ")
                                       : QString();
        // The name is filled in last, so that a rule name containing something like %1 is not
        // taken for a placeholder. The second rule, named Photos and without a mark, reads "2.
        // Photos".
        m_rules->item(i)->setText(QStringLiteral("%1%2. %3").arg(mark).arg(i + 1).arg(rules[i].name));
    }
    m_rules->setCurrentRow(m_current);
    m_refreshing = false;
    QStringList categories;
    // The names offered in the form come from the editor's rule set, while the category page shows
    // the draft's categories.
    for (const FileCategoryConfig *category : m_editor.ruleSet()->categories())
        categories.append(category->displayName);
    if (m_current >= 0)
        m_form->showRule(rules[m_current], categories);
    else
        m_form->clear();
}

// Each outcome other than moved counts as left in place, so the two figures add up to the total:
// ten rows with three left give seven to be moved.
void RulesWindow::refreshPreviewSummary()
{
    const QList<RulePreviewRow> &rows = m_editor.previewRows();
    const auto left = std::count_if(rows.cbegin(), rows.cend(), [](const RulePreviewRow &row) {
        return row.explanation.placement.outcome != Placement::Outcome::moved;
    });
    // Worded so that no noun follows a count: the program ships no plural forms of its own.
    m_summary->setText(tr("Files in the chosen folder: %n", nullptr, int(rows.size())) +
                       QStringLiteral(" \u00b7 ") + tr("to be moved: %n", nullptr, int(rows.size() - left)) +
                       QStringLiteral(" \u00b7 ") + tr("left in place: %n", nullptr, int(left)));
    // New results can change the explanation of a row while it stays current, and no
    // currentRowChanged comes then, so the details are read again here.
    const QModelIndex current = m_previewTable->currentIndex();
    m_details->setText(current.isValid() ? m_previewModel->details(current.row()) : QString());
}

void RulesWindow::select(int row)
{
    m_current = row;
    refreshList();
}

// Moves the selected rule by one row, -1 up or 1 down. At either end of the list, or with no rule
// selected, it does nothing.
void RulesWindow::moveCurrent(int by)
{
    const int from = m_current;
    const int to = from + by;
    if (from < 0 || to < 0 || to >= m_editor.draft().rules.size())
        return;
    m_current = to;
    m_editor.moveRule(from, to);
    // A click on a button takes the focus from the list; giving it back lets Ctrl+Up and Ctrl+Down
    // carry on from there.
    m_rules->setFocus();
}

void RulesWindow::save()
{
    // The error replaces the text of the problem label and stays until the next refresh() rebuilds
    // it.
    if (const std::optional<QString> error = m_editor.save()) {
        m_problem->setText(*error);
        m_problem->setVisible(true);
    }
}
