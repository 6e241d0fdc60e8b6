/*
 * Holds the fixed table of file categories and answers lookups in it by extension, by enum value
 * or as a whole list. All lookups go through one table, built on first use, and hand out
 * references or pointers to its records, so two results for the same category can be compared by
 * address. The order of the records carries meaning for the lookups.
 */
#include "file_category.h"

#include <QHash>
#include <array>

FileCategoryConfig::FileCategoryConfig(FileCategory category, const char *displayName, const char *folderName,
                                       QStringList extensions, const char *icon, quint32 color)
    : category(category)
    , displayName(QString::fromLatin1(displayName))
    , folderName(QString::fromLatin1(folderName))
    , extensions(std::move(extensions))
    , icon(QString::fromLatin1(icon))
    , color(color)
{}

struct CategoryTable
{
    // The records must stand in the order of the FileCategory enum, because forCategory uses the
    // enum value as an index, and "Others" must stay last, because an unknown extension falls back
    // to the last record. The second text is the folder that files are moved to, which can differ
    // from the name shown: images go to "Pictures".
    std::array<FileCategoryConfig, 7> records{{
        {FileCategory::images,
         "Images",
         "Pictures",
         {"jpg", "jpeg", "png", "gif", "bmp", "svg", "webp", "ico", "tiff", "heic"},
         "image",
         0xFF4CAF50},
        {FileCategory::documents,
         "Documents",
         "Documents",
         {"pdf", "doc", "docx", "txt", "rtf", "xlsx", "xls", "ppt", "pptx", "odt", "ods", "odp", "csv"},
         "description",
         0xFF2196F3},
        {FileCategory::videos,
         "Videos",
         "Videos",
         {"mp4", "avi", "mkv", "mov", "wmv", "flv", "webm", "m4v", "mpeg", "mpg"},
         "video_library",
         0xFFE91E63},
        {FileCategory::archives,
         "Archives",
         "Archives",
         {"zip", "rar", "7z", "tar", "gz", "bz2", "xz", "iso", "dmg"},
         "folder_zip",
         0xFFFF9800},
        {FileCategory::audio,
         "Audio",
         "Music",
         {"mp3", "wav", "flac", "aac", "ogg", "m4a", "wma", "opus"},
         "music_note",
         0xFF9C27B0},
        {FileCategory::code,
         "Code",
         "Code",
         {"py",  "js",   "java", "cpp", "c",   "h",  "html",  "css", "json", "xml", "yaml",
          "yml", "dart", "go",   "rs",  "php", "rb", "swift", "kt",  "ts",   "tsx", "jsx"},
         "code",
         0xFF607D8B},
        {FileCategory::others, "Others", "Others", {}, "insert_drive_file", 0xFF9E9E9E},
    }};

    // Built once from the table in lookup order, so that the first record listing an extension
    // wins, as a linear search would; it keeps a scan of 100,000 files from doing 72 compares each.
    QHash<QString, const FileCategoryConfig *> byExtension;

    // The hash keeps addresses of elements of records, so they hold only as long as the table
    // stays where it was built.
    CategoryTable()
    {
        for (const auto &record : records) {
            for (const auto &extension : record.extensions) {
                if (!byExtension.contains(extension))
                    byExtension.insert(extension, &record);
            }
        }
    }

    static const CategoryTable &instance()
    {
        // A local static is initialized once even if several threads arrive together, and the
        // table is constant from then on.
        static const CategoryTable table;
        return table;
    }
};

QList<const FileCategoryConfig *> FileCategoryConfig::allCategories()
{
    QList<const FileCategoryConfig *> list;
    list.reserve(7);
    for (const auto &record : CategoryTable::instance().records)
        list.append(&record);
    return list;
}

const FileCategoryConfig &FileCategoryConfig::getCategoryForExtension(QStringView extension)
{
    const auto &table = CategoryTable::instance();
    // Every dot is dropped, not just a leading one: ".JPG" becomes "jpg" and is found, while
    // "tar.gz" becomes "targz", which no record lists, and ends in "Others".
    QString key;
    key.reserve(extension.size());
    for (const QChar c : extension) {
        if (c != u'.')
            key.append(c.toLower());
    }
    const auto found = table.byExtension.constFind(key);
    return found != table.byExtension.constEnd() ? **found : table.records.back();
}

const FileCategoryConfig &FileCategoryConfig::forCategory(FileCategory category)
{
    // at() checks the range and throws for a value outside the enum.
    return CategoryTable::instance().records.at(static_cast<std::size_t>(category));
}
