#pragma once

#include "models/subfolder_options.h"
#include "services/files/file_system.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

// Goes down into the subfolders of a listed folder, as SubfolderOptions allow, and hands the
// listing of each one it enters to the caller. Every folder is opened from the one above it without
// following a link, so that nothing swapped in during the walk leads it elsewhere; at most one
// folder per level is open at a time.
class SubfolderWalk
{
    Q_DECLARE_TR_FUNCTIONS(SubfolderWalk)

public:
    // Called with each folder entered, its path relative to the chosen folder ("Trip/Day 1") and its
    // listing; false ends the walk.
    using Visit = std::function<bool(const OpenFolder &folder, const QString &relative,
                                     const std::vector<FileSystem::Entry> &entries)>;

    // `destinations` are folders, relative to the chosen folder, never entered whatever their depth.
    SubfolderWalk(FileSystem &fileSystem, const SubfolderOptions &options, QSet<QString> destinations);

    // Walks the subfolders among `entries`, the listing of the chosen folder `root`.
    void walk(const OpenFolder &root, const std::vector<FileSystem::Entry> &entries, const Visit &visit);
    const SubfolderCounts &counts() const { return m_counts; }

    // "Subfolders: 12 entered, 3 skipped (hidden: 1, version control, build or system: 2)"
    static QString describe(const SubfolderCounts &counts);
    // "hidden: 2", ...
    static QString describe(SkipReason reason, int count);

private:
    // False once the walk is to end.
    bool walkInside(const OpenFolder &folder, const QString &relative,
                    const std::vector<FileSystem::Entry> &entries, int level, const Visit &visit);
    bool enter(const OpenFolder &parent, const QByteArray &name, const QString &relative, int level,
               const Visit &visit);
    // Why a folder is not entered by its name and place alone; none when it may be.
    std::optional<SkipReason> refusalByName(const QByteArray &name, const QString &relative, int level) const;
    bool excluded(const QByteArray &name, const QString &relative) const;

    FileSystem &m_fs;
    SubfolderOptions m_options;
    QSet<QString> m_destinations;
    QByteArrayList m_nameGlobs; // without "/": matched against a folder's name
    QByteArrayList m_pathGlobs; // with "/": matched against its path from the chosen folder
    SubfolderCounts m_counts;
};
