#pragma once

#include "services/files/file_system.h"

#include <memory>

class RenameCalls;
struct stat;

class PosixFileSystem : public FileSystem
{
public:
    // `calls` are the system's own when none are given.
    explicit PosixFileSystem(std::shared_ptr<RenameCalls> calls = nullptr);
    // NoLinkDevices is incomplete here and unique_ptr needs the whole type to delete it, so the
    // destructor must be defined where that type is.
    ~PosixFileSystem() override;

    struct NoLinkDevices; // learned by the moves themselves

    // Which file a status query found, and as it was then.
    static FileIdentity identityOf(const struct stat &st);
    // Whether the folder's files keep their numbers (device and inode) while nobody holds them.
    // FAT, the kernel's driver and FUSE's alike, numbers a file anew whenever the system lets go of
    // it and at every mount, and may then give the number a file had to another one; so may other
    // FUSE and network file systems that make their numbers up.
    static bool keepsFileNumbers(const OpenFolder &folder);

    int openFolder(const QString &path, OpenFolder &folder) override;
    int openSubfolder(const OpenFolder &parent, const QByteArray &name, OpenFolder &subfolder,
                      LinkRefusal &refusal) override;
    int enterSubfolder(const OpenFolder &parent, const QByteArray &name, OpenFolder &subfolder,
                       bool &mountRoot) override;
    void closeFolder(OpenFolder &folder) override;
    int list(const OpenFolder &folder, std::vector<Entry> &entries) override;
    Status status(const OpenFolder &folder, const QByteArray &name) override;
    Status linkStatus(const OpenFolder &folder, const QByteArray &name) override;
    bool entryExists(const OpenFolder &folder, const QByteArray &name) override;
    int makeDirectories(const OpenFolder &folder, const QByteArray &name) override;
    int renameNoReplace(const OpenFolder &fromFolder, const QByteArray &from, const OpenFolder &toFolder,
                        const QByteArray &to) override;
    int openSource(const OpenFolder &folder, const QByteArray &name, SourceFile &source) override;
    void closeSource(SourceFile &source) override;
    int checkRemovable(const OpenFolder &folder, const SourceFile &source) override;
    int writeCopy(const SourceFile &source, const OpenFolder &to, Copy &copy) override;
    int nameCopy(Copy &copy, const OpenFolder &to, const QByteArray &name) override;
    void closeCopy(Copy &copy, const OpenFolder &to) override;
    int readLink(const OpenFolder &folder, const QByteArray &name, QByteArray &text) override;
    int linkTextFor(const OpenFolder &textFolder, const QByteArray &text, const OpenFolder &linkFolder,
                    bool relative, QByteArray &newText) override;
    int copyLink(const OpenFolder &fromFolder, const QByteArray &from, const OpenFolder &toFolder,
                 const QByteArray &to, const QByteArray &text) override;
    int syncFolder(const OpenFolder &folder) override;
    int removeIfUnchanged(const OpenFolder &folder, const QByteArray &name, const FileIdentity &expected,
                          const std::function<bool()> &wanted = {}) override;
    int removeOwnFile(const OpenFolder &folder, const QByteArray &name,
                      const FileIdentity &expected) override;
    int restoreModifiedTime(const OpenFolder &folder, const QByteArray &name, const FileIdentity &expected,
                            qint64 modifiedNs) override;
    int removeFile(const OpenFolder &folder, const QByteArray &name) override;
    int removeEmptyFolder(const OpenFolder &folder, const QByteArray &name) override;
    int folderAttributes(const OpenFolder &folder, const QByteArray &name,
                         FolderAttributes &attributes) override;
    int emptyFolderAttributes(const OpenFolder &folder, const QByteArray &name,
                              FolderAttributes &attributes) override;
    int makeFolder(const OpenFolder &folder, const QByteArray &name,
                   const FolderAttributes &attributes) override;
    int setFolderTimes(const OpenFolder &folder, const QByteArray &name,
                       const FolderAttributes &attributes) override;

private:
    std::shared_ptr<RenameCalls> m_calls;
    std::unique_ptr<NoLinkDevices> m_noLinkDevices;
};
