#include "services/sorting/folder_scan_job.h"

#include "services/files/file_name_codec.h"
#include "services/files/file_system_error.h"
#include "services/files/posix_path.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace {

bool hasExtension(const QByteArray &name)
{
    const void *dot = memrchr(name.constData(), '.', static_cast<size_t>(name.size()));
    return dot && dot != name.constData();
}

} // namespace

FolderScanJob::Result FolderScanJob::run(FileSystem &fileSystem, const QString &folder,
                                         const std::atomic<bool> &cancelled)
{
    Result result;
    OpenFolder open;
    if (const int error = fileSystem.openFolder(folder, open); error != 0) {
        if (error == ENOENT || error == ENOTDIR) {
            result.outcome = Outcome::folderMissing;
        } else {
            result.outcome = Outcome::failed;
            result.error = FileSystemError::list(folder, error);
        }
        return result;
    }

    std::vector<FileSystem::Entry> entries;
    if (const int error = fileSystem.list(open, entries); error != 0) {
        fileSystem.closeFolder(open);
        result.outcome = Outcome::failed;
        result.error = FileSystemError::list(folder, error);
        return result;
    }

    result.plan.reserve(static_cast<qsizetype>(entries.size()));
    int sinceCheck = 0;
    for (const auto &entry : entries) {
        if (++sinceCheck == 1024) {
            sinceCheck = 0;
            if (cancelled.load(std::memory_order_relaxed))
                break;
        }
        // Neither a folder nor a name without an extension is ever planned, so neither costs a
        // system call.
        if (entry.type == DT_DIR || !hasExtension(entry.name))
            continue;
        const FileSystem::Status status = fileSystem.status(open, entry.name);
        if (status.error != 0) {
            // A link that leads nowhere is dropped, and so is a file removed since the listing (as
            // browsers do with their temporary files all the time); any other failure ends the scan
            // with what was planned before it.
            if (status.error == ENOENT || entry.type == DT_LNK ||
                (entry.type == DT_UNKNOWN && fileSystem.entryExists(open, entry.name)))
                continue;
            result.outcome = Outcome::failed;
            result.error = FileSystemError::readLength(
                PosixPath::join(folder, FileNameCodec::decode(entry.name)), status.error);
            break;
        }
        if (status.kind != FileSystem::Kind::file)
            continue;
        QString fileName = FileNameCodec::decode(entry.name);
        // A listed name holds no "/", so its extension starts at its last dot, which is not the first
        // character: the search stops within a few characters of the end.
        const QStringView extension = QStringView(fileName).sliced(fileName.lastIndexOf(u'.'));
        const auto &category = FileCategoryConfig::getCategoryForExtension(extension);
        result.plan.emplaceBack(folder, std::move(fileName), category, status.size, status.identity);
    }
    fileSystem.closeFolder(open);
    return result;
}
