#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

enum class FileCategory
{
    images,
    documents,
    videos,
    archives,
    audio,
    code,
    others
};

// One of the seven constant category records. They exist once for the whole program and are
// referred to by address, never copied.
class FileCategoryConfig
{
public:
    FileCategoryConfig(const FileCategoryConfig &) = delete;
    FileCategoryConfig &operator=(const FileCategoryConfig &) = delete;

    FileCategory category;
    QString displayName;
    QString folderName;
    QStringList extensions; // lower case, without a dot
    QString icon;           // name of the category's glyph in the Material icon set
    quint32 color;          // ARGB

    // A new list holding the same seven records, in lookup order.
    static QList<const FileCategoryConfig *> allCategories();

    // Case and dots are ignored; anything unknown falls back to "Others".
    static const FileCategoryConfig &getCategoryForExtension(QStringView extension);

    static const FileCategoryConfig &forCategory(FileCategory category);

private:
    FileCategoryConfig(FileCategory category, const char *displayName, const char *folderName,
                       QStringList extensions, const char *icon, quint32 color);

    friend struct CategoryTable;
};
