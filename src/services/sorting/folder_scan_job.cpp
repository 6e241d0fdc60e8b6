#include "services/sorting/folder_scan_job.h"

#include "services/files/file_name_codec.h"
#include "services/files/file_system_error.h"
#include "services/files/posix_path.h"
#include "services/rules/rule_set.h"
#include "services/rules/rule_subject.h"
#include "services/sorting/partial_downloads.h"

#include <QHash>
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

struct PlannedLink
{
    qsizetype index;
    FileIdentity target; // the file it leads to
    std::shared_ptr<FileMoveOperation::Link> link;
};

// A link to a file that the same run moves is moved right after that file, so that it can lead to
// the file's new place, and is seldom left behind by a run stopped in between. Nothing else changes
// its place in the plan.
void placeLinksAfterTargets(QList<FileMoveOperation> &plan, const std::vector<PlannedLink> &links)
{
    // Only the names that links lead to are looked for among the planned files, the last of a
    // name counting.
    std::vector<QString> targetNames;
    targetNames.reserve(links.size());
    QHash<QString, qsizetype> files;
    for (const PlannedLink &planned : links) {
        const QByteArray &text = planned.link->text;
        targetNames.push_back(FileNameCodec::decode(text.mid(text.lastIndexOf('/') + 1)));
        files.insert(targetNames.back(), -1);
    }
    for (qsizetype i = 0; i < plan.size(); ++i) {
        if (plan.at(i).link())
            continue;
        if (const auto found = files.find(plan.at(i).fileName()); found != files.end())
            *found = i;
    }
    QHash<qsizetype, QList<qsizetype>> after; // by the target's place: the links that wait for it
    QSet<qsizetype> waiting;
    for (std::size_t k = 0; k < links.size(); ++k) {
        const PlannedLink &planned = links[k];
        const qsizetype target = files.value(targetNames[k]);
        if (target < 0 || !plan.at(target).identity().sameFile(planned.target))
            continue;
        planned.link->plannedTarget = FileNameCodec::encode(plan.at(target).fileName());
        after[target].append(planned.index);
        waiting.insert(planned.index);
    }
    if (waiting.isEmpty())
        return;
    QList<FileMoveOperation> ordered;
    ordered.reserve(plan.size());
    // Each operation is taken once: a waiting link after its one target, every other in its place.
    for (qsizetype i = 0; i < plan.size(); ++i) {
        if (waiting.contains(i))
            continue;
        ordered.append(std::move(plan[i]));
        if (const auto waitingHere = after.constFind(i); waitingHere != after.cend()) {
            for (const qsizetype link : *waitingHere)
                ordered.append(std::move(plan[link]));
        }
    }
    plan = std::move(ordered);
}

// Where the user's rules send one file; none when they leave it in place.
std::optional<Placement> placeByRules(const FolderScanRules &rules, const QString &folder,
                                      const QString &fileName, const FileSystem::Status &status,
                                      FolderScanJob::Result &result)
{
    RuleSubject subject(folder, {}, fileName, status.size, status.identity.modifiedNs);
    Placement placement = rules.ruleSet->place(subject, rules.useSmartPresets, rules.nowNs);
    if (placement.outcome == Placement::Outcome::moved)
        return placement;
    const QString ruleName = placement.rule >= 0 ? rules.ruleSet->rules().at(placement.rule).name : QString();
    result.leftInPlace.append({fileName, ruleName});
    return std::nullopt;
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
    std::vector<PlannedLink> links;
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
        // A copy or a source of a move under way, or of one cut short that the recovery settles.
        if (FileSystem::isHiddenCopy(entry.name) || FileSystem::isTakenAside(entry.name))
            continue;
        const qsizetype extensionByte = extensionAt(entry.name);
        if (extensionByte == 0 && !bareNames)
            continue;
        // Where the listing gives no kind, the entry's own status tells a link from a file.
        FileSystem::Status status = entry.type == DT_UNKNOWN ? fileSystem.linkStatus(open, entry.name)
                                                             : fileSystem.status(open, entry.name);
        FileSystem::Status self = status;
        const bool isLink =
            entry.type == DT_LNK || (status.error == 0 && status.kind == FileSystem::Kind::link);
        if (isLink) {
            if (entry.type == DT_LNK)
                self = fileSystem.linkStatus(open, entry.name);
            else
                status = fileSystem.status(open, entry.name);
        }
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
        auto link = isLink ? std::make_shared<FileMoveOperation::Link>() : nullptr;
        if (link && (self.error != 0 || fileSystem.readLink(open, entry.name, link->text) != 0))
            continue; // gone or replaced since the listing
        QString fileName = FileNameCodec::decode(entry.name);
        // A name of as many characters as bytes has each character at its byte's place; in any
        // other, the extension still starts at the last dot, a few characters from the end.
        const qsizetype extensionStart = extensionByte == 0                     ? fileName.size()
                                         : fileName.size() == entry.name.size() ? extensionByte
                                                                                : fileName.lastIndexOf(u'.');
        const QStringView extension = QStringView(fileName).sliced(extensionStart);
        std::optional<Placement> placement;
        if (byRules) {
            placement = placeByRules(rules, folder, fileName, status, result);
            if (!placement)
                continue;
        }
        const auto &category =
            placement ? *placement->category : FileCategoryConfig::getCategoryForExtension(extension);
        const bool partial = (!extension.isEmpty() && PartialDownloads::isPartialExtension(extension)) ||
                             (!controlledDownloads.isEmpty() && controlledDownloads.contains(entry.name));
        result.plan.emplaceBack(folder, std::move(fileName), category, status.size,
                                isLink ? self.identity : status.identity);
        if (placement && (placement->rule >= 0 || placement->destination != category.folderName)) {
            const QString ruleName =
                placement->rule >= 0 ? rules.ruleSet->rules().at(placement->rule).name : QString();
            result.plan.back().placeByRule(ruleName, std::move(placement->destination));
        }
        if (partial)
            result.plan.back().markPartialDownload();
        if (link) {
            links.push_back({result.plan.size() - 1, status.identity, link});
            result.plan.back().setLink(std::move(link));
        }
    }
    fileSystem.closeFolder(open);
    if (!links.empty())
        placeLinksAfterTargets(result.plan, links);
    return result;
}
