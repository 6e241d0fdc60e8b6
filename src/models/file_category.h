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

// A category record: one of the seven constant ones, which exist once for the whole program, or one
// a rule set owns for its life. Either is referred to by address, never copied.
class FileCategoryConfig
{
public:
    // A record of a rule set's: a category of the user's (counted as `others` where a run's counts
    // go by the seven), or one of the seven with the user's extensions.
    FileCategoryConfig(FileCategory category, QString displayName, QString folderName, QStringList extensions,
                       QString icon, quint32 color);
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
