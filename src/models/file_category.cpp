#include "file_category.h"

#include <array>
#include <optional>

FileCategoryConfig::FileCategoryConfig(FileCategory category, const char *displayName, const char *folderName,
                                       QStringList extensions, const char *icon, quint32 color)
    : category(category)
    , displayName(QString::fromLatin1(displayName))
    , folderName(QString::fromLatin1(folderName))
    , extensions(std::move(extensions))
    , icon(QString::fromLatin1(icon))
    , color(color)
{}

FileCategoryConfig::FileCategoryConfig(FileCategory category, QString displayName, QString folderName,
                                       QStringList extensions, QString icon, quint32 color)
    : category(category)
    , displayName(std::move(displayName))
    , folderName(std::move(folderName))
    , extensions(std::move(extensions))
    , icon(std::move(icon))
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

    // Every listed extension is a few ASCII letters, so up to eight of them packed into one integer
    // name it; a scan of 100,000 files then finds each one in a small open-addressing table with one
    // multiplication and mostly one compare, with no allocation and no string hashing. Built once
    // from the table in lookup order, so that the first record listing an extension wins, as a
    // linear search would.
    static constexpr int longestKey = 8;
    static constexpr int slotBits = 8; // 256 buckets for 72 keys: probes stay short
    struct Slot
    {
        quint64 key = 0; // 0 marks an empty slot: no packed key is 0
        const FileCategoryConfig *record = nullptr;
    };
    std::array<Slot, 1 << slotBits> buckets{};

    CategoryTable()
    {
        for (const auto &record : records) {
            for (const auto &extension : record.extensions) {
                const auto key = packedKey(extension);
                if (!key)
                    continue;
                std::size_t at = slotOf(*key);
                while (buckets[at].key != 0 && buckets[at].key != *key)
                    at = (at + 1) % buckets.size();
                if (buckets[at].key == 0)
                    buckets[at] = {*key, &record};
            }
        }
    }

    static std::size_t slotOf(quint64 key) { return (key * 0x9E3779B97F4A7C15ULL) >> (64 - slotBits); }

    // Lower case, dots dropped; none when the result cannot be a listed extension (empty, too long,
    // or holding anything but ASCII after lowering).
    static std::optional<quint64> packedKey(QStringView extension)
    {
        quint64 key = 0;
        int length = 0;
        for (const QChar c : extension) {
            char16_t unit = c.unicode();
            if (unit == u'.')
                continue;
            if (unit >= u'A' && unit <= u'Z')
                unit = unit - u'A' + u'a';
            else if (unit >= 0x80)
                unit = c.toLower().unicode();
            if (unit == 0 || unit >= 0x80 || length == longestKey)
                return std::nullopt;
            key = key << 8 | unit;
            ++length;
        }
        if (length == 0)
            return std::nullopt;
        return key;
    }

    const FileCategoryConfig *find(quint64 key) const
    {
        for (std::size_t at = slotOf(key);; at = (at + 1) % buckets.size()) {
            if (buckets[at].key == key)
                return buckets[at].record;
            if (buckets[at].key == 0)
                return nullptr;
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
    const auto key = CategoryTable::packedKey(extension);
    const FileCategoryConfig *found = key ? table.find(*key) : nullptr;
    return found ? *found : table.records.back();
}

const FileCategoryConfig &FileCategoryConfig::forCategory(FileCategory category)
{
    // at() checks the range and throws for a value outside the enum.
    return CategoryTable::instance().records.at(static_cast<std::size_t>(category));
}
