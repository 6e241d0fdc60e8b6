// Feeds the category lookup with any text, as a scan hands it any file name's extension.
#include "models/file_category.h"
#include "services/file_name_codec.h"

#include <cstdio>
#include <cstdlib>

// Names the property that failed: libFuzzer's own report shows only the input.
#define check(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const QList<const FileCategoryConfig *> all = FileCategoryConfig::allCategories();
    for (const QString &text : {FileNameCodec::decode(bytes), QString::fromLatin1(bytes)}) {
        const FileCategoryConfig &found = FileCategoryConfig::getCategoryForExtension(text);
        check(all.contains(&found));
        // Dots are ignored wherever they stand.
        check(&FileCategoryConfig::getCategoryForExtension(u'.' + text) == &found);
        check(&FileCategoryConfig::getCategoryForExtension(text + u'.') == &found);
        // Anything but "Others" is an extension of the table, after lower-casing and dropping dots.
        if (found.category != FileCategory::others)
            check(found.extensions.contains(text.toLower().remove(u'.')));
    }
    return 0;
}
