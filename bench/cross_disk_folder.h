#pragma once

#include <cstdint>
#include <string>

// The files of a move from one file system to another: either 1 GiB of large files with one large
// sparse file among them, or 10,000 small files. Every file carries metadata a move must keep (a
// mode, a modification time to the nanosecond, a user extended attribute), which check() verifies
// at the destination.
class CrossDiskFolder
{
public:
    enum class Kind
    {
        large,
        small
    };

    explicit CrossDiskFolder(Kind kind);

    // Creates the folder, which must not exist yet, writes the files and flushes them to disk.
    void write(const std::string &folder) const;
    // Ends the benchmark when a file is missing in `folder` or lost any of its metadata. Gives the
    // space the sparse file takes there, in bytes, or 0 for small files.
    std::int64_t check(const std::string &folder) const;

    int fileCount() const;
    // The category folder the files go to, and their extension.
    std::string categoryFolder() const { return m_kind == Kind::large ? "Videos" : "Documents"; }
    std::string extension() const { return m_kind == Kind::large ? ".mp4" : ".txt"; }
    std::string describe() const;

private:
    std::string fileName(int i) const;
    std::int64_t fileSize(int i) const;
    bool isSparse(int i) const { return m_kind == Kind::large && i == fileCount() - 1; }

    Kind m_kind;
};
