#include "services/sorting/sort_job.h"

#include "services/files/file_name_codec.h"
#include "services/files/file_system_error.h"
#include "services/files/posix_path.h"

#include <array>
#include <cerrno>

namespace {

// The category folders' names as the file system takes them, encoded once rather than per file.
const QByteArray &encodedFolderName(const FileCategoryConfig &category)
{
    static const std::array<QByteArray, 7> names = [] {
        std::array<QByteArray, 7> encoded;
        for (const FileCategoryConfig *record : FileCategoryConfig::allCategories())
            encoded.at(static_cast<std::size_t>(record->category)) =
                FileNameCodec::encode(record->folderName);
        return encoded;
    }();
    return names.at(static_cast<std::size_t>(category.category));
}

SortJob::FileResult failure(SortJob::Outcome outcome, int error)
{
    return {outcome, {}, error, FileSystemError::systemMessage(error)};
}

SortJob::FileResult moved(QByteArray destination)
{
    return {SortJob::Outcome::moved, std::move(destination), 0, {}};
}

} // namespace

SortJob::SortJob(std::shared_ptr<FileSystem> fileSystem, QList<FileMoveOperation> plan)
    : m_fileSystem(std::move(fileSystem))
    , m_plan(std::move(plan))
{}

SortJob::~SortJob()
{
    if (m_opened)
        m_fileSystem->closeFolder(m_folder);
}

SortJob::Batch SortJob::runBatch(qsizetype begin, qsizetype end)
{
    Batch batch;
    if (m_stopped)
        return batch;
    if (!m_opened && !m_folderMissing && !m_plan.isEmpty()) {
        // Every entry of one plan lies in the same folder. Working relative to it keeps path
        // lookups short, and a folder renamed during the run still gets its files sorted inside it.
        const QString &folder = m_plan.front().folder();
        if (const int error = m_fileSystem->openFolder(folder, m_folder); error == 0) {
            m_opened = true;
        } else if (error == ENOENT || error == ENOTDIR) {
            m_folderMissing = true;
        } else {
            m_stopped = true;
            batch.stopError = FileSystemError::check(folder, error);
            return batch;
        }
    }
    batch.results.reserve(static_cast<std::size_t>(end - begin));
    for (qsizetype i = begin; i < end; ++i) {
        if (m_folderMissing) {
            batch.results.push_back(failure(Outcome::sourceMissing, ENOENT));
            continue;
        }
        FileResult result = move(m_plan.at(i), batch.stopError);
        if (batch.stopError) {
            m_stopped = true;
            break;
        }
        batch.results.push_back(std::move(result));
    }
    return batch;
}

SortJob::FileResult SortJob::move(const FileMoveOperation &entry, std::optional<QString> &stopError)
{
    FileSystem &fs = *m_fileSystem;
    const QByteArray source = FileNameCodec::encode(entry.fileName());
    const QString &fileName = entry.fileName();

    const FileSystem::Status sourceStatus = fs.status(m_folder, source);
    if (sourceStatus.error == ENOENT || sourceStatus.error == ENOTDIR || sourceStatus.error == ELOOP ||
        sourceStatus.isDirectory()) {
        return failure(Outcome::sourceMissing, sourceStatus.isDirectory() ? EISDIR : sourceStatus.error);
    }
    if (sourceStatus.error != 0) {
        stopError = FileSystemError::check(entry.sourcePath(), sourceStatus.error);
        return failure(Outcome::failed, sourceStatus.error);
    }

    const QString &categoryFolder = entry.category().folderName;
    const QByteArray &folderName = encodedFolderName(entry.category());
    const FileSystem::Status folderStatus = fs.status(m_folder, folderName);
    if (!folderStatus.isDirectory()) {
        const int error = folderStatus.error == 0 || folderStatus.error == ENOENT
                              ? fs.makeDirectories(m_folder, folderName)
                              : folderStatus.error;
        if (error != 0) {
            stopError = FileSystemError::createFolder(PosixPath::join(entry.folder(), categoryFolder), error);
            return failure(Outcome::failed, error);
        }
    }

    // The exclusive rename is the probe: it fails with EEXIST, changing nothing, exactly when the
    // name is taken, so a free name costs no extra call and no file can slip in between.
    QByteArray candidate;
    candidate.reserve(folderName.size() + 1 + source.size());
    candidate.append(folderName).append('/').append(source);
    // Built at the first taken name only: most files never need a number.
    QString stem;
    QString extension;
    for (int n = 1;; ++n) {
        const int renameError = fs.renameNoReplace(m_folder, source, candidate);
        if (renameError == 0)
            return moved(candidate);
        // The numbered form of a name near the 255-byte limit cannot exist. The file stays where it
        // is and counts as failed, rather than stopping this run and every later one at it.
        if (renameError == ENAMETOOLONG)
            return failure(Outcome::failed, ENAMETOOLONG);
        const FileSystem::Status taken = fs.status(m_folder, candidate);
        if (taken.isDirectory())
            return failure(Outcome::failed, EISDIR); // neither a rename nor a copy may go over a folder
        const bool occupied = taken.error == 0 || fs.entryExists(m_folder, candidate);
        if (!occupied && taken.error != ENOENT) {
            stopError = FileSystemError::check(
                PosixPath::join(entry.folder(), FileNameCodec::decode(candidate)), taken.error);
            return failure(Outcome::failed, taken.error);
        }
        if (!occupied) {
            // The name is free and the rename failed for another reason (another volume, say).
            const int copyError = fs.copyNoReplace(m_folder, source, candidate);
            if (copyError == 0) {
                const int removeError = fs.removeFile(m_folder, source);
                if (removeError == 0 || removeError == ENOENT)
                    return moved(candidate); // gone by other hands: the copy is the file now
                // The source cannot go: the copy goes instead, so that the file is not left twice
                // and each later run does not add one more copy.
                fs.removeFile(m_folder, candidate);
                return failure(Outcome::failed, removeError);
            }
            // A file that took the name since the probe makes it one more taken name.
            if (copyError != EEXIST)
                return failure(Outcome::failed, copyError);
        }
        if (n == 1) {
            stem = PosixPath::baseNameWithoutExtension(fileName).toString();
            extension = PosixPath::extension(fileName).toString();
        }
        candidate = folderName + '/' + FileNameCodec::encode(stem + u'_' + QString::number(n) + extension);
    }
}
