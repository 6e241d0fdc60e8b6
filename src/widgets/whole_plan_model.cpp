/*
 * Works out the table that shows what a plan does to a folder. The static build() reads the folder
 * and turns the planned moves and the files left over into sorted rows; setRows() then puts them
 * into the model in one reset, and data() answers the view from them. Since build() touches no
 * member, it can run apart from the model, while setRows() belongs on the model's own thread.
 */
#include "whole_plan_model.h"

#include "services/files/posix_path.h"
#include "theme/app_theme.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QSet>
#include <numeric>
#include <vector>

namespace {

// The name a move gives a file whose own name is taken: the first free one of stem_1.ext,
// stem_2.ext, ..., as the move itself chooses it.
QString freeName(const QString &wanted, QSet<QString> &taken)
{
    QString name = wanted;
    if (taken.contains(name)) {
        const QString stem = PosixPath::baseNameWithoutExtension(wanted).toString();
        const QString extension = PosixPath::extension(wanted).toString();
        // With dup.jpg and dup_1.jpg taken, n = 1 gives dup_1.jpg, which is taken too, and n = 2
        // gives dup_2.jpg, which ends the loop.
        for (int n = 1; taken.contains(name); ++n)
            name = stem + u'_' + QString::number(n) + extension;
    }
    // The name counts as taken from here on, so a later file of the plan that wants it gets the
    // next number.
    taken.insert(name);
    return name;
}

QSet<QString> namesIn(const QString &folder)
{
    // Hidden and system entries, and folders too, occupy a name just as plain files do. A category
    // folder that does not exist yet gives an empty list, so its first files keep their names.
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.cbegin(), names.cend());
}

} // namespace

WholePlanModel::WholePlanModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

QList<WholePlanModel::Row> WholePlanModel::build(const QList<FileMoveOperation> &plan, const QString &folder)
{
    QList<Row> rows;
    rows.reserve(plan.size());
    QHash<QString, QSet<QString>> taken; // by category folder: the names there and those given
    QSet<QString> planned;
    planned.reserve(plan.size());
    for (const FileMoveOperation &entry : plan) {
        // Partial downloads are noted too, or the scan of the folder below would list them a
        // second time.
        planned.insert(entry.fileName());
        Row row{entry.fileName(),
                {},
                entry.category().displayName,
                entry.formattedSize(),
                entry.fileSize(),
                entry.category().color,
                false};
        if (entry.isPartialDownload()) {
            // The flag and the empty category go together: the filter finds such a row under
            // leftInPlace() and under no category.
            row.leftInPlace = true;
            row.category.clear();
            row.destination = tr("Stays: a download under way");
            rows.append(std::move(row));
            continue;
        }
        const QString destination = entry.destinationPath();
        const QString target = PosixPath::directoryPart(destination).toString();
        // Each target folder is read once; its set then also collects the names given out, so the
        // plan's order decides which file gets which number.
        auto names = taken.find(target);
        if (names == taken.end())
            names = taken.insert(target, namesIn(target));
        // A file of a subfolder shows its whole way, as its source does.
        const QString shownFolder = entry.fileName().contains(u'/') ? entry.destinationFolder()
                                                                    : PosixPath::baseName(target).toString();
        row.destination = shownFolder + u'/' + freeName(PosixPath::baseName(destination).toString(), *names);
        rows.append(std::move(row));
    }
    // Only the files the plan leaves out are looked at more closely.
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System);
    // The iterator does not descend, so it yields bare names: a planned Trip/a.jpg does not hide
    // an a.jpg that lies here.
    while (entries.hasNext()) {
        entries.next();
        if (planned.contains(entries.fileName()))
            continue;
        const QFileInfo file = entries.fileInfo();
        Row row{file.fileName(), {}, {}, {}, file.size(), AppTheme::textGrey, true};
        row.sizeText = FileMoveOperation(folder, file.fileName(),
                                         FileCategoryConfig::forCategory(FileCategory::others), file.size())
                           .formattedSize();
        // The dot is tested first, so a file such as .profile.txt is told as hidden although it
        // has an extension.
        if (file.fileName().startsWith(u'.'))
            row.destination = tr("Stays: a hidden file");
        else if (PosixPath::extension(file.fileName()).isEmpty())
            row.destination = tr("Stays: no extension");
        else
            row.destination = tr("Stays: not planned");
        rows.append(std::move(row));
    }
    // By name, as a file manager lists them; the files that stay come last. The positions are
    // sorted rather than the rows, which are costly to swap.
    std::vector<qsizetype> order(static_cast<std::size_t>(rows.size()));
    std::iota(order.begin(), order.end(), 0);
    // Where the flags differ, the row that is to move comes before the one that stays.
    std::sort(order.begin(), order.end(), [&rows](qsizetype a, qsizetype b) {
        const Row &first = rows.at(a);
        const Row &second = rows.at(b);
        if (first.leftInPlace != second.leftInPlace)
            return second.leftInPlace;
        return first.fileName.compare(second.fileName, Qt::CaseInsensitive) < 0;
    });
    QList<Row> sorted;
    sorted.reserve(rows.size());
    // Each position occurs once in the order, so no row is read after it was moved from.
    for (const qsizetype position : order)
        sorted.append(std::move(rows[position]));
    return sorted;
}

void WholePlanModel::setRows(QList<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int WholePlanModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is one of its cells, which has no rows below it.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int WholePlanModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant WholePlanModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == fileColumn)
            return row.fileName;
        if (index.column() == destinationColumn)
            return row.destination;
        return row.sizeText;
    case Qt::ForegroundRole:
        if (index.column() == destinationColumn)
            return QColor(row.color);
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == sizeColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        return index.column() == fileColumn ? row.fileName : QVariant();
    case categoryRole:
        return row.category;
    case leftInPlaceRole:
        return row.leftInPlace;
    case Qt::UserRole:
        // What the size column sorts by.
        if (index.column() == sizeColumn)
            return row.size;
        return data(index, Qt::DisplayRole);
    default:
        return {};
    }
}

QVariant WholePlanModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case fileColumn:
        return tr("File");
    case destinationColumn:
        return tr("Goes to");
    default:
        return tr("Size");
    }
}
