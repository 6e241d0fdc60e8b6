#pragma once

#include "services/files/posix_file_system.h"

#include <QHash>
#include <QMutex>
#include <functional>

// The real file system, with a hook in front of each call that may answer with an errno instead.
// A hook returns 0 to let the real call go ahead. Hooks see names as seen from the folder the run
// works in: a name in its "Pictures" folder is "Pictures/name".
class FaultFileSystem : public PosixFileSystem
{
public:
    using PosixFileSystem::PosixFileSystem;

    using Hook = std::function<int(const QByteArray &name)>;
    using PairHook = std::function<int(const QByteArray &from, const QByteArray &to)>;

    Hook onStatus; // status and linkStatus
    Hook onMakeDirectories;
    PairHook onRename;
    Hook onOpenSource;
    Hook onWriteCopy; // with the name of the source, before any of it is copied
    PairHook onCopy;  // when the finished copy is given its name
    Hook onSyncFolder;
    Hook onRemove; // removeFile and removeIfUnchanged
    Hook onRemoveFolder;
    std::function<int(const QString &folder)> onList;

    int openSubfolder(const OpenFolder &parent, const QByteArray &name, OpenFolder &subfolder,
                      LinkRefusal &refusal) override;
    void closeFolder(OpenFolder &folder) override;
    int list(const OpenFolder &folder, std::vector<Entry> &entries) override;
    Status status(const OpenFolder &folder, const QByteArray &name) override;
    Status linkStatus(const OpenFolder &folder, const QByteArray &name) override;
    int makeDirectories(const OpenFolder &folder, const QByteArray &name) override;
    int renameNoReplace(const OpenFolder &fromFolder, const QByteArray &from, const OpenFolder &toFolder,
                        const QByteArray &to) override;
    int openSource(const OpenFolder &folder, const QByteArray &name, SourceFile &source) override;
    int writeCopy(const SourceFile &source, const OpenFolder &to, Copy &copy) override;
    int nameCopy(Copy &copy, const OpenFolder &to, const QByteArray &name) override;
    int syncFolder(const OpenFolder &folder) override;
    int removeIfUnchanged(const OpenFolder &folder, const QByteArray &name, const FileIdentity &expected,
                          const std::function<bool()> &wanted = {}) override;
    int removeFile(const OpenFolder &folder, const QByteArray &name) override;
    int removeEmptyFolder(const OpenFolder &folder, const QByteArray &name) override;

private:
    QByteArray shown(const OpenFolder &folder, const QByteArray &name) const;

    mutable QMutex m_mutex;
    QHash<int, QByteArray> m_subfolders; // by descriptor: the subfolder's name with a "/"
};
