#include "services/sorting/folder_scan_job.h"

#include "services/files/file_name_codec.h"
#include "services/files/file_system_error.h"
#include "services/files/posix_path.h"
#include "services/rules/photo_prefetch.h"
#include "services/rules/rule_set.h"
#include "services/rules/rule_subject.h"
#include "services/sorting/partial_downloads.h"
#include "services/sorting/subfolder_walk.h"

#include <QHash>
#include <QSet>
#include <QStringBuilder>
#include <algorithm>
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

// Plans the files of one listed folder after another: the chosen folder's own, then those of the
// subfolders the walk enters.
class Planner
{
public:
    Planner(FileSystem &fileSystem, const QString &folder, const std::atomic<bool> &cancelled,
            const FolderScanRules &rules, FolderScanJob::Result &result)
        : m_fs(fileSystem)
        , m_folder(folder)
        , m_cancelled(cancelled)
        , m_rules(rules)
        , m_result(result)
        // Without a rule file of the user's, the plan is the built-in table's, as fast as it ever was.
        , m_byRules(rules.ruleSet && !rules.ruleSet->isBuiltIn())
        , m_bareNames(m_byRules && rules.ruleSet->takesNamesWithoutExtension())
    {}

    // False once the scan is to end: it failed, or was cancelled.
    bool plan(const OpenFolder &open, const QString &subfolder,
              const std::vector<FileSystem::Entry> &entries);
    void finish();

private:
    std::optional<Placement> placeByRules(const QString &subfolder, const QString &baseName,
                                          const QString &fileName, const FileSystem::Status &status,
                                          const PhotoPrefetch &photos);
    // The folder a file of `subfolder` goes to, as the options and the rule that took it have it.
    QString destinationOf(const QString &subfolder, const FileCategoryConfig &category,
                          const std::optional<Placement> &placement) const;
    bool failed(const QString &fileName, int error);
    // The name's path from the chosen folder, in the folder being planned.
    QString pathOf(const QByteArray &name) const;

    FileSystem &m_fs;
    const QString &m_folder;
    const std::atomic<bool> &m_cancelled;
    const FolderScanRules &m_rules;
    FolderScanJob::Result &m_result;
    const bool m_byRules;
    const bool m_bareNames;
    std::vector<PlannedLink> m_links;
    int m_sinceCheck = 0;
    QString m_prefix; // the subfolder being planned and a "/"; empty for the chosen folder
};

bool Planner::plan(const OpenFolder &open, const QString &subfolder,
                   const std::vector<FileSystem::Entry> &entries)
{
    const QSet<QByteArray> controlledDownloads = downloadsWithControlFiles(entries);
    m_prefix = subfolder.isEmpty() ? QString() : subfolder + u'/';
    const PhotoPrefetch photos =
        m_byRules
            ? PhotoPrefetch(*m_rules.ruleSet,
                            subfolder.isEmpty() ? m_folder : PosixPath::join(m_folder, subfolder), entries)
            : PhotoPrefetch();
    // A subfolder's files are appended as the list grows: reserving for each would copy the plan.
    if (m_result.plan.isEmpty())
        m_result.plan.reserve(static_cast<qsizetype>(entries.size()));
    for (const auto &entry : entries) {
        if (++m_sinceCheck == 1024) {
            m_sinceCheck = 0;
            if (m_cancelled.load(std::memory_order_relaxed))
                return false;
        }
        // Neither a folder nor a name without an extension is ever planned, unless a rule may take
        // such a name, so neither costs a system call.
        if (entry.type == DT_DIR)
            continue;
        // A copy or a source of a move under way, or of one cut short that the recovery settles.
        if (FileSystem::isHiddenCopy(entry.name) || FileSystem::isTakenAside(entry.name))
            continue;
        const qsizetype extensionByte = extensionAt(entry.name);
        if (extensionByte == 0 && !m_bareNames)
            continue;
        // A link in a subfolder stays there: its text leads from that folder, and the journal knows
        // a link by its text.
        if (entry.type == DT_LNK && !subfolder.isEmpty())
            continue;
        // Where the listing gives no kind, the entry's own status tells a link from a file.
        FileSystem::Status status =
            entry.type == DT_UNKNOWN ? m_fs.linkStatus(open, entry.name) : m_fs.status(open, entry.name);
        FileSystem::Status self = status;
        const bool isLink =
            entry.type == DT_LNK || (status.error == 0 && status.kind == FileSystem::Kind::link);
        if (isLink && !subfolder.isEmpty())
            continue;
        if (isLink) {
            if (entry.type == DT_LNK)
                self = m_fs.linkStatus(open, entry.name);
            else
                status = m_fs.status(open, entry.name);
        }
        if (status.error != 0) {
            // A link that leads nowhere is dropped, and so is a file removed since the listing (as
            // browsers do with their temporary files all the time); any other failure ends the scan
            // with what was planned before it.
            if (status.error == ENOENT || entry.type == DT_LNK ||
                (entry.type == DT_UNKNOWN && m_fs.entryExists(open, entry.name)))
                continue;
            return failed(PosixPath::join(subfolder, FileNameCodec::decode(entry.name)), status.error);
        }
        if (status.kind != FileSystem::Kind::file)
            continue;
        auto link = isLink ? std::make_shared<FileMoveOperation::Link>() : nullptr;
        if (link && (self.error != 0 || m_fs.readLink(open, entry.name, link->text) != 0))
            continue; // gone or replaced since the listing
        QString fileName = pathOf(entry.name);
        const QStringView baseName = QStringView(fileName).sliced(m_prefix.size());
        // A name of as many characters as bytes has each character at its byte's place; in any
        // other, the extension still starts at the last dot, a few characters from the end.
        const qsizetype extensionStart = extensionByte == 0                     ? baseName.size()
                                         : baseName.size() == entry.name.size() ? extensionByte
                                                                                : baseName.lastIndexOf(u'.');
        const QStringView extension = baseName.sliced(extensionStart);
        const bool partial = (!extension.isEmpty() && PartialDownloads::isPartialExtension(extension)) ||
                             (!controlledDownloads.isEmpty() && controlledDownloads.contains(entry.name));
        std::optional<Placement> placement;
        if (m_byRules) {
            placement = placeByRules(subfolder, baseName.toString(), fileName, status, photos);
            if (!placement)
                continue;
        }
        const auto &category =
            placement ? *placement->category : FileCategoryConfig::getCategoryForExtension(extension);
        QString destination = destinationOf(subfolder, category, placement);
        m_result.plan.emplaceBack(m_folder, std::move(fileName), category, status.size,
                                  isLink ? self.identity : status.identity);
        if (!destination.isEmpty() || (placement && placement->rule >= 0)) {
            const QString ruleName = placement && placement->rule >= 0
                                         ? m_rules.ruleSet->rules().at(placement->rule).name
                                         : QString();
            m_result.plan.back().placeByRule(ruleName,
                                             destination.isEmpty() ? category.folderName : destination);
        }
        if (placement && placement->rule >= 0)
            if (const auto identical = m_rules.ruleSet->rules().at(placement->rule).identical)
                m_result.plan.back().setIdenticalAction(*identical);
        if (partial)
            m_result.plan.back().markPartialDownload();
        if (link) {
            m_links.push_back({m_result.plan.size() - 1, status.identity, link});
            m_result.plan.back().setLink(std::move(link));
        }
    }
    return true;
}

// Where the user's rules send one file; none when they leave it in place.
std::optional<Placement> Planner::placeByRules(const QString &subfolder, const QString &baseName,
                                               const QString &fileName, const FileSystem::Status &status,
                                               const PhotoPrefetch &photos)
{
    RuleSubject subject(m_folder, subfolder, baseName, status.size, status.identity.modifiedNs);
    if (const std::optional<PhotoDate::Exif> exif = photos.find(baseName))
        subject.setExif(*exif);
    Placement placement = m_rules.ruleSet->place(subject, m_rules.useSmartPresets, m_rules.nowNs);
    if (placement.outcome == Placement::Outcome::moved)
        return placement;
    const QString ruleName =
        placement.rule >= 0 ? m_rules.ruleSet->rules().at(placement.rule).name : QString();
    m_result.leftInPlace.append({fileName, ruleName});
    return std::nullopt;
}

QString Planner::destinationOf(const QString &subfolder, const FileCategoryConfig &category,
                               const std::optional<Placement> &placement) const
{
    // Empty for the category's own folder.
    QString destination;
    if (placement && placement->destination != category.folderName)
        destination = placement->destination;
    if (subfolder.isEmpty() || !m_rules.subfolders.keepStructure)
        return destination;
    // A rule's destination with {path} places the file under its path itself.
    if (placement && placement->rule >= 0) {
        const Rule &rule = m_rules.ruleSet->rules().at(placement->rule);
        if (rule.destination && rule.destination->usesPath())
            return destination;
    }
    return (destination.isEmpty() ? category.folderName : destination) + u'/' + subfolder;
}

QString Planner::pathOf(const QByteArray &name) const
{
    if (m_prefix.isEmpty())
        return FileNameCodec::decode(name);
    // Nearly every name is plain ASCII: written after the subfolder's path in one allocation.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return m_prefix % QLatin1StringView(name);
    return m_prefix + FileNameCodec::decode(name);
}

bool Planner::failed(const QString &fileName, int error)
{
    m_result.outcome = FolderScanJob::Outcome::failed;
    m_result.error = FileSystemError::readLength(PosixPath::join(m_folder, fileName), error);
    return false;
}

void Planner::finish()
{
    if (!m_links.empty())
        placeLinksAfterTargets(m_result.plan, m_links);
}

// The folders, relative to the chosen one, that its files are sorted into: what lies there is sorted
// already, and never taken out again.
QSet<QString> destinationFolders(const FolderScanRules &rules)
{
    const std::shared_ptr<const RuleSet> ruleSet = rules.ruleSet ? rules.ruleSet : RuleSet::builtIn();
    QSet<QString> folders;
    for (const FileCategoryConfig *category : ruleSet->categories())
        folders.insert(category->folderName);
    for (const Rule &rule : ruleSet->rules()) {
        if (rule.destination && !rule.destination->fixedFolder().isEmpty())
            folders.insert(rule.destination->fixedFolder());
    }
    return folders;
}

// Whether some rule's destination begins with a field ("{modified:yyyy}/..."), so that no fixed
// folder holds what it sorts.
bool destinationsMayBeAnywhere(const FolderScanRules &rules)
{
    if (!rules.ruleSet)
        return false;
    return std::any_of(rules.ruleSet->rules().cbegin(), rules.ruleSet->rules().cend(), [](const Rule &rule) {
        return rule.destination && !rule.destination->text().startsWith(u'.') &&
               rule.destination->fixedFolder().isEmpty();
    });
}

// A destination made of fields has no fixed folder to leave out of the walk: the files found in a
// folder the plan sorts into, or below one, stay.
void dropSortedAlready(QList<FileMoveOperation> &plan)
{
    QSet<QString> destinations;
    for (const FileMoveOperation &entry : plan)
        destinations.insert(entry.destinationFolder());
    QString subfolder;
    bool inDestination = false;
    plan.removeIf([&](const FileMoveOperation &entry) {
        const qsizetype slash = entry.fileName().lastIndexOf(u'/');
        if (slash < 0)
            return false;
        const QStringView folder = QStringView(entry.fileName()).left(slash);
        if (folder != subfolder) {
            subfolder = folder.toString();
            inDestination = false;
            for (qsizetype end = subfolder.size(); end > 0 && !inDestination;
                 end = subfolder.lastIndexOf(u'/', end - 1))
                inDestination = destinations.contains(subfolder.left(end));
        }
        return inDestination;
    });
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

    Planner planner(fileSystem, folder, cancelled, rules, result);
    if (planner.plan(open, QString(), entries) && rules.subfolders.include) {
        SubfolderWalk walk(fileSystem, rules.subfolders, destinationFolders(rules));
        walk.walk(open, entries,
                  [&planner](const OpenFolder &subfolder, const QString &relative,
                             const std::vector<FileSystem::Entry> &listing) {
                      return planner.plan(subfolder, relative, listing);
                  });
        result.subfolders = walk.counts();
        if (destinationsMayBeAnywhere(rules))
            dropSortedAlready(result.plan);
    }
    fileSystem.closeFolder(open);
    planner.finish();
    return result;
}
