#pragma once

#include "services/files/posix_file_system.h"

#include <functional>

// The real file system, with a hook in front of each call that may answer with an errno instead.
// A hook returns 0 to let the real call go ahead.
class FaultFileSystem : public PosixFileSystem
{
public:
    using Hook = std::function<int(const QByteArray &name)>;
    using PairHook = std::function<int(const QByteArray &from, const QByteArray &to)>;

    Hook onStatus;
    Hook onMakeDirectories;
    PairHook onRename;
    PairHook onCopy;
    Hook onRemove;
    std::function<int(const QString &folder)> onList;

    int list(const OpenFolder &folder, std::vector<Entry> &entries) override;
    Status status(const OpenFolder &folder, const QByteArray &name) override;
    int makeDirectories(const OpenFolder &folder, const QByteArray &name) override;
    int renameNoReplace(const OpenFolder &folder, const QByteArray &from, const QByteArray &to) override;
    int copyNoReplace(const OpenFolder &folder, const QByteArray &from, const QByteArray &to) override;
    int removeFile(const OpenFolder &folder, const QByteArray &name) override;
};
