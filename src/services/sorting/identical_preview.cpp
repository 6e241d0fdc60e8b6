/*
 * Compares files of a plan byte for byte with the files they may duplicate and records each match
 * on its plan entry, moving nothing. An entry is first compared with the plan's file whose name it
 * numbers, then with the taken names at its destination, and the first match ends its search. All
 * source names are read through one folder handle, opened from the plan's first entry.
 */
#include "services/sorting/identical_preview.h"

#include "services/files/file_name_codec.h"
#include "services/files/identical_files.h"
#include "services/files/posix_path.h"
#include "services/sorting/numbered_copies.h"

#include <algorithm>
#include <map>

namespace {

bool sameBytes(const OpenFolder &folder, const QByteArray &name, const OpenFolder &other,
               const QByteArray &otherName)
{
    const IdenticalFiles::Comparison comparison = IdenticalFiles::compare(folder, name, other, otherName);
    // Two empty files never count as the same, even if a file was emptied after the plan noted its
    // size.
    return comparison.identical() && comparison.first().size > 0;
}

} // namespace

void IdenticalPreview::mark(FileSystem &fileSystem, QList<FileMoveOperation> &plan, IdenticalAction chosen)
{
    const auto looked = [chosen](const FileMoveOperation &entry) {
        return entry.identicalAction(chosen) != IdenticalAction::keepBoth;
    };
    // Also true of an empty plan, so plan.front() below has an entry to return.
    if (std::none_of(plan.cbegin(), plan.cend(), looked))
        return;
    OpenFolder folder;
    if (fileSystem.openFolder(plan.front().folder(), folder) != 0)
        return;
    // Each destination folder opened once, at its first file; none where it is not there yet.
    std::map<QString, OpenFolder> destinations;
    const QHash<qsizetype, qsizetype> copies = NumberedCopies::find(plan);
    for (qsizetype i = 0; i < plan.size(); ++i) {
        FileMoveOperation &entry = plan[i];
        if (entry.isPartialDownload() || entry.link() || entry.fileSize() == 0 || !looked(entry))
            continue;
        const QByteArray name = FileNameCodec::encode(entry.fileName());
        // Maps an entry's index to that of the plain-named file; when their bytes differ, the
        // destination is still searched.
        if (const auto plain = copies.constFind(i); plain != copies.cend()) {
            const QString &original = plan.at(plain.value()).fileName();
            if (sameBytes(folder, name, folder, FileNameCodec::encode(original))) {
                entry.markIdentical(original);
                continue;
            }
        }
        auto destination = destinations.find(entry.destinationFolder());
        if (destination == destinations.end()) {
            OpenFolder opened;
            fileSystem.openFolder(PosixPath::join(entry.folder(), entry.destinationFolder()), opened);
            // A folder that failed to open is stored too, so later entries bound for it skip it
            // without another attempt.
            destination = destinations.emplace(entry.destinationFolder(), opened).first;
        }
        const OpenFolder &into = destination->second;
        if (into.fd < 0)
            continue;
        // The names the run would try, while they are taken: the file's own, then the numbered ones.
        const QString stem = PosixPath::baseNameWithoutExtension(entry.fileName()).toString();
        const QString extension = PosixPath::extension(entry.fileName()).toString();
        // Ends at the first free name: with a.txt and a_1.txt taken, both are compared and a_2.txt
        // stops the search.
        for (int n = 0;; ++n) {
            const QString candidate =
                n == 0 ? entry.name().toString() : stem + u'_' + QString::number(n) + extension;
            const QByteArray encoded = FileNameCodec::encode(candidate);
            if (!fileSystem.entryExists(into, encoded))
                break;
            if (sameBytes(folder, name, into, encoded)) {
                entry.markIdentical(entry.destinationFolder() + u'/' + candidate);
                break;
            }
        }
    }
    for (auto &[path, opened] : destinations) {
        if (opened.fd >= 0)
            fileSystem.closeFolder(opened);
    }
    fileSystem.closeFolder(folder);
}
