// Feeds the category lookup with any text, as a scan hands it any file name's extension.
#include "fuzz_check.h"
#include "models/file_category.h"
#include "services/files/file_name_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const QList<const FileCategoryConfig *> all = FileCategoryConfig::allCategories();
    for (const QString &text : {FileNameCodec::decode(bytes), QString::fromLatin1(bytes)}) {
        const FileCategoryConfig &found = FileCategoryConfig::getCategoryForExtension(text);
        FUZZ_CHECK(all.contains(&found));
        // Dots are ignored wherever they stand.
        FUZZ_CHECK(&FileCategoryConfig::getCategoryForExtension(u'.' + text) == &found);
        FUZZ_CHECK(&FileCategoryConfig::getCategoryForExtension(text + u'.') == &found);
        // Anything but "Others" is an extension of the table, after lower-casing and dropping dots.
        if (found.category != FileCategory::others)
            FUZZ_CHECK(found.extensions.contains(text.toLower().remove(u'.')));
    }
    return 0;
}
