/*
 * Shows the categories as a table, the built-in ones first and the user's own after them, and
 * turns each change into a complete new list of drafts. An edited cell goes through readTable(),
 * while the add and remove buttons alter a copy of the list; both ways end in the edited signal.
 * The stored list is replaced only by showCategories(), so whoever handles the signal has to pass
 * the accepted list back for an added or removed row to show.
 */
#include "widgets/category_editor.h"

#include "models/file_category.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order is shared with the header labels, the built-in rows put together in showCategories()
// and the keys below; a new column has to be added at the same place in each.
enum Column
{
    nameColumn,
    folderColumn,
    iconColumn,
    colorColumn,
    extensionsColumn,
    columnCount
};

// Indexed by Column: readTable() stores the text of a column under keys[column].
const QStringList keys{QStringLiteral("name"), QStringLiteral("folder"), QStringLiteral("icon"),
                       QStringLiteral("color"), QStringLiteral("extensions")};

// Returns the first draft whose name matches without regard to case, or null. The pointer leads
// into the given list, so it is good only while that list lives unchanged.
const CategoryDraft *draftNamed(const QList<CategoryDraft> &categories, const QString &name)
{
    for (const CategoryDraft &category : categories) {
        if (category.value(QStringLiteral("name")).compare(name, Qt::CaseInsensitive) == 0)
            return &category;
    }
    return nullptr;
}

// A draft of one of the seven, which changes its extensions only.
bool isBuiltIn(const CategoryDraft &category)
{
    const QList<const FileCategoryConfig *> builtIns = FileCategoryConfig::allCategories();
    return std::any_of(builtIns.cbegin(), builtIns.cend(), [&category](const FileCategoryConfig *builtIn) {
        return builtIn->displayName.compare(category.value(QStringLiteral("name")), Qt::CaseInsensitive) == 0;
    });
}

// Pads to eight hexadecimal digits so that a low alpha keeps its zeros: 0x00FF8000 gives
// "#00FF8000".
QString colorText(quint32 argb)
{
    return QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

CategoryEditor::CategoryEditor(QWidget *parent)
    : QWidget(parent)
{
    m_table = new QTableWidget(0, columnCount, this);
    m_table->setHorizontalHeaderLabels(
        {tr("Name"), tr("Folder"), tr("Icon"), tr("Colour"), tr("Extensions")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setAccessibleName(tr("Categories"));
    m_add = new QPushButton(tr("Add c&ategory"), this);
    m_remove = new QPushButton(tr("Remove ca&tegory"), this);
    m_restore = new QPushButton(tr("Restore &defaults"), this);
    m_restore->setObjectName(QStringLiteral("restoreDefaults"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    buttons->addWidget(m_restore);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(buttons);

    connect(m_table, &QTableWidget::itemChanged, this, &CategoryEditor::readTable);
    connect(m_add, &QPushButton::clicked, this, [this] {
        CategoryDraft category;
        category.setValue(QStringLiteral("name"), tr("New category"));
        category.setValue(QStringLiteral("folder"), tr("New category"));
        category.setValue(QStringLiteral("icon"), QStringLiteral("folder"));
        category.setValue(QStringLiteral("color"), QStringLiteral("#FF607D8B"));
        // A copy, so that the stored list stays as it was last shown until showCategories() brings
        // the new one.
        QList<CategoryDraft> categories = m_categories;
        categories.append(category);
        emit edited(categories);
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        // Negative both for a built-in row, which cannot be removed, and for no current row: with
        // seven built in, row 3 gives -4 and the -1 of no row gives -8.
        const int row = m_table->currentRow() - builtInCount();
        if (row < 0)
            return;
        const QString name = m_table->item(m_table->currentRow(), nameColumn)->text();
        QList<CategoryDraft> categories = m_categories;
        categories.removeIf([&name](const CategoryDraft &category) {
            return category.value(QStringLiteral("name")) == name;
        });
        emit edited(categories);
    });
    connect(m_restore, &QPushButton::clicked, this, &CategoryEditor::restoreDefaults);
}

int CategoryEditor::builtInCount() const
{
    return int(FileCategoryConfig::allCategories().size());
}

void CategoryEditor::showCategories(const QList<CategoryDraft> &categories)
{
    // Setting an item raises itemChanged. Without the flag readTable() would run in the middle of
    // the fill, when cells of new rows are still null, and would emit half-read lists.
    m_showing = true;
    m_categories = categories;
    QList<QStringList> rows;
    for (const FileCategoryConfig *builtIn : FileCategoryConfig::allCategories()) {
        // A draft under a built-in name replaces only the extensions shown; the other cells come
        // from the built-in configuration.
        const CategoryDraft *changed = draftNamed(categories, builtIn->displayName);
        rows.append({builtIn->displayName, builtIn->folderName, builtIn->icon, colorText(builtIn->color),
                     changed ? changed->value(QStringLiteral("extensions"))
                             : builtIn->extensions.join(QStringLiteral(", "))});
    }
    for (const CategoryDraft &category : categories) {
        // Already shown in its built-in row above; a second row would make it look like one of the
        // user's own.
        if (isBuiltIn(category))
            continue;
        QStringList row;
        for (const QString &key : keys)
            row.append(category.value(key));
        rows.append(row);
    }
    m_table->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < columnCount; ++column) {
            auto *item = new QTableWidgetItem(rows[row][column]);
            // Of the seven only the extensions are the user's to change.
            if (row < builtInCount() && column != extensionsColumn)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            // The table takes ownership of the item and deletes the one it replaces, so showing
            // the list again leaks nothing.
            m_table->setItem(row, column, item);
        }
    }
    m_showing = false;
}

void CategoryEditor::readTable()
{
    if (m_showing)
        return;
    QList<CategoryDraft> categories;
    const QList<const FileCategoryConfig *> builtIns = FileCategoryConfig::allCategories();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QString extensions = m_table->item(row, extensionsColumn)->text();
        if (row < builtInCount()) {
            // Rows and built-in categories share their index, because showCategories() adds these
            // rows first and in the order of allCategories().
            const FileCategoryConfig *builtIn = builtIns[row];
            // Text equal to the default yields no draft, so typing the default back drops the
            // change. The comparison is exact: "a,b" differs from a default of "a, b" and is kept
            // as a change.
            if (extensions == builtIn->extensions.join(QStringLiteral(", ")))
                continue;
            CategoryDraft changed;
            // Starting from the earlier draft keeps the other values it holds; the name and the
            // extensions are then written over it.
            if (const CategoryDraft *before = draftNamed(m_categories, builtIn->displayName))
                changed = *before;
            changed.setValue(QStringLiteral("name"), builtIn->displayName);
            changed.setValue(QStringLiteral("extensions"), extensions);
            categories.append(changed);
            continue;
        }
        CategoryDraft category;
        if (const CategoryDraft *before = draftNamed(m_categories, m_table->item(row, nameColumn)->text()))
            category = *before;
        for (int column = 0; column < columnCount; ++column) {
            if (const QString text = m_table->item(row, column)->text();
                !text.isEmpty() || column == nameColumn)
                category.setValue(keys[column], text);
        }
        categories.append(category);
    }
    // The changed built-in categories come first, then the user's own in table order, whatever the
    // order of the list that was shown.
    emit edited(categories);
}
