#include "services/sorting/identical_preview.h"

#include "services/files/file_name_codec.h"
#include "services/files/identical_files.h"
#include "services/files/posix_path.h"
#include "services/sorting/numbered_copies.h"

#include <array>

namespace {

bool sameBytes(const OpenFolder &folder, const QByteArray &name, const OpenFolder &other,
               const QByteArray &otherName)
{
    const IdenticalFiles::Comparison comparison = IdenticalFiles::compare(folder, name, other, otherName);
    return comparison.identical() && comparison.first().size > 0;
}

} // namespace

void IdenticalPreview::mark(FileSystem &fileSystem, QList<FileMoveOperation> &plan)
{
    if (plan.isEmpty())
        return;
    OpenFolder folder;
    if (fileSystem.openFolder(plan.front().folder(), folder) != 0)
        return;
    std::array<OpenFolder, 7> categories;
    std::array<bool, 7> opened{};
    const QHash<qsizetype, qsizetype> copies = NumberedCopies::find(plan);
    for (qsizetype i = 0; i < plan.size(); ++i) {
        FileMoveOperation &entry = plan[i];
        if (entry.isPartialDownload() || entry.fileSize() == 0)
            continue;
        const QByteArray name = FileNameCodec::encode(entry.fileName());
        if (const auto plain = copies.constFind(i); plain != copies.cend()) {
            const QString &original = plan.at(plain.value()).fileName();
            if (sameBytes(folder, name, folder, FileNameCodec::encode(original))) {
                entry.markIdentical(original);
                continue;
            }
        }
        const auto c = static_cast<std::size_t>(entry.category().category);
        if (!opened[c]) {
            opened[c] = true;
            FileSystem::LinkRefusal refusal = FileSystem::LinkRefusal::none;
            fileSystem.openSubfolder(folder, FileNameCodec::encode(entry.category().folderName),
                                     categories[c], refusal);
        }
        if (categories[c].fd < 0)
            continue;
        // The names the run would try, while they are taken: the file's own, then the numbered ones.
        const QString stem = PosixPath::baseNameWithoutExtension(entry.fileName()).toString();
        const QString extension = PosixPath::extension(entry.fileName()).toString();
        for (int n = 0;; ++n) {
            const QString candidate =
                n == 0 ? entry.fileName() : stem + u'_' + QString::number(n) + extension;
            const QByteArray encoded = FileNameCodec::encode(candidate);
            if (!fileSystem.entryExists(categories[c], encoded))
                break;
            if (sameBytes(folder, name, categories[c], encoded)) {
                entry.markIdentical(entry.category().folderName + u'/' + candidate);
                break;
            }
        }
    }
    for (OpenFolder &category : categories) {
        if (category.fd >= 0)
            fileSystem.closeFolder(category);
    }
    fileSystem.closeFolder(folder);
}
