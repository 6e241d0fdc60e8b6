#pragma once

#include "services/files/file_system.h"

class PosixFileSystem : public FileSystem
{
public:
    int openFolder(const QString &path, OpenFolder &folder) override;
    void closeFolder(OpenFolder &folder) override;
    int list(const OpenFolder &folder, std::vector<Entry> &entries) override;
    Status status(const OpenFolder &folder, const QByteArray &name) override;
    bool entryExists(const OpenFolder &folder, const QByteArray &name) override;
    int makeDirectories(const OpenFolder &folder, const QByteArray &name) override;
    int renameNoReplace(const OpenFolder &folder, const QByteArray &from, const QByteArray &to) override;
    int copyNoReplace(const OpenFolder &folder, const QByteArray &from, const QByteArray &to) override;
    int removeFile(const OpenFolder &folder, const QByteArray &name) override;
};
