#include "services/sorting/folder_scan_job.h"

#include "services/files/file_name_codec.h"
#include "services/files/file_system_error.h"
#include "services/files/posix_path.h"
#include "services/rules/rule_set.h"
#include "services/rules/rule_subject.h"
#include "services/sorting/partial_downloads.h"

#include <QSet>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace {

// Where the extension starts in the name's bytes; 0 when it has none (a leading dot starts none).
qsizetype extensionAt(const QByteArray &name)
{
    const auto *dot =
        static_cast<const char *>(memrchr(name.constData(), '.', static_cast<size_t>(name.size())));
    return dot ? dot - name.constData() : 0;
}

// The names of the files that a download manager is writing, and of the control files beside them,
// as the listing shows both. Nearly every folder has none, and pays one comparison per entry.
QSet<QByteArray> downloadsWithControlFiles(const std::vector<FileSystem::Entry> &entries)
{
    const QByteArray &suffix = PartialDownloads::controlFileSuffix();
    QSet<QByteArray> controls;
    for (const auto &entry : entries) {
        if (entry.name.size() > suffix.size() && entry.name.endsWith(suffix))
            controls.insert(entry.name);
    }
    QSet<QByteArray> names;
    if (controls.isEmpty())
        return names;
    for (const auto &entry : entries) {
        if (controls.contains(entry.name + suffix)) {
            names.insert(entry.name);
            names.insert(entry.name + suffix);
        }
    }
    return names;
}

// Plans one file by the user's rules; false when they leave it in place.
bool planByRules(const FolderScanRules &rules, const QString &folder, QString fileName,
                 const FileSystem::Status &status, FolderScanJob::Result &result)
{
    RuleSubject subject(folder, {}, fileName, status.size, status.identity.modifiedNs);
    Placement placement = rules.ruleSet->place(subject, rules.useSmartPresets, rules.nowNs);
    const QString ruleName = placement.rule >= 0 ? rules.ruleSet->rules().at(placement.rule).name : QString();
    if (placement.outcome != Placement::Outcome::moved) {
        result.leftInPlace.append({std::move(fileName), ruleName});
        return false;
    }
    result.plan.emplaceBack(folder, std::move(fileName), *placement.category, status.size, status.identity);
    if (placement.rule >= 0 || placement.destination != placement.category->folderName)
        result.plan.back().placeByRule(ruleName, std::move(placement.destination));
    return true;
}

} // namespace

FolderScanJob::Result FolderScanJob::run(FileSystem &fileSystem, const QString &folder,
                                         const std::atomic<bool> &cancelled, const FolderScanRules &rules)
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

    const QSet<QByteArray> controlledDownloads = downloadsWithControlFiles(entries);
    // Without a rule file of the user's, the plan is the built-in table's, as fast as it ever was.
    const bool byRules = rules.ruleSet && !rules.ruleSet->isBuiltIn();
    const bool bareNames = byRules && rules.ruleSet->takesNamesWithoutExtension();
    result.plan.reserve(static_cast<qsizetype>(entries.size()));
    int sinceCheck = 0;
    for (const auto &entry : entries) {
        if (++sinceCheck == 1024) {
            sinceCheck = 0;
            if (cancelled.load(std::memory_order_relaxed))
                break;
        }
        // Neither a folder nor a name without an extension is ever planned, unless a rule may take
        // such a name, so neither costs a system call.
        if (entry.type == DT_DIR)
            continue;
        const qsizetype extensionByte = extensionAt(entry.name);
        if (extensionByte == 0 && !bareNames)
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
        if (byRules) {
            const bool partial =
                controlledDownloads.contains(entry.name) ||
                (extensionByte > 0 && PartialDownloads::isPartialExtension(
                                          QStringView(fileName).sliced(fileName.lastIndexOf(u'.'))));
            if (planByRules(rules, folder, std::move(fileName), status, result) && partial)
                result.plan.back().markPartialDownload();
            continue;
        }
        // A name of as many characters as bytes has each character at its byte's place; in any
        // other, the extension still starts at the last dot, a few characters from the end.
        const qsizetype extensionStart =
            fileName.size() == entry.name.size() ? extensionByte : fileName.lastIndexOf(u'.');
        const QStringView extension = QStringView(fileName).sliced(extensionStart);
        const auto &category = FileCategoryConfig::getCategoryForExtension(extension);
        const bool partial = PartialDownloads::isPartialExtension(extension) ||
                             (!controlledDownloads.isEmpty() && controlledDownloads.contains(entry.name));
        result.plan.emplaceBack(folder, std::move(fileName), category, status.size, status.identity);
        if (partial)
            result.plan.back().markPartialDownload();
    }
    fileSystem.closeFolder(open);
    return result;
}
