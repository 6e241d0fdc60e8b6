#pragma once

#include "file_category.h"
#include "file_identity.h"
#include "identical_action.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// One planned move. The two paths are derived from the folder and the file name rather than
// stored: a plan of 100,000 entries then holds one copy of the folder path instead of 200,000.
class FileMoveOperation
{
public:
    // A symbolic link, planned by the file it leads to, moves as a link.
    struct Link
    {
        QByteArray text;          // as it was made
        QByteArray plannedTarget; // the planned file of the folder it leads to, by its name; empty if none
    };

    FileMoveOperation(QString folder, QString fileName, const FileCategoryConfig &category, qint64 fileSize,
                      FileIdentity identity = {});

    const QString &folder() const { return m_folder; }
    // Relative to the folder: the name, or for a file of a subfolder its path ("Trip/img.jpg").
    const QString &fileName() const { return m_fileName; }
    // The last level of fileName(): the name the file is given where it goes.
    QStringView name() const;
    QString sourcePath() const;
    QString destinationPath() const;
    const FileCategoryConfig &category() const { return *m_category; }
    // The folder the file goes into, relative to its folder and "/" between levels: the category's
    // folder unless a rule gave another.
    const QString &destinationFolder() const
    {
        return m_destination.isEmpty() ? m_category->folderName : m_destination;
    }
    // The user's rule that placed the file; empty when the built-in table did.
    const QString &ruleName() const { return m_ruleName; }
    void placeByRule(QString ruleName, QString destinationFolder);
    qint64 fileSize() const { return m_fileSize; }
    // The file the scan found under the name (a link itself, not what it leads to); zero when the
    // entry was not made by a scan.
    const FileIdentity &identity() const { return m_identity; }
    // Null unless the entry is a link.
    const Link *link() const { return m_link.get(); }
    void setLink(std::shared_ptr<const Link> link) { m_link = std::move(link); }
    // A download still being written (by its name, or a control file beside it): never moved.
    bool isPartialDownload() const { return m_partialDownload; }
    void markPartialDownload() { m_partialDownload = true; }
    // The file, relative to the folder, that this one was found the same as before the run
    // ("Pictures/photo.jpg"); empty when none was, or none was looked for.
    const QString &identicalTo() const { return m_identicalTo; }
    void markIdentical(QString identicalTo) { m_identicalTo = std::move(identicalTo); }
    // What becomes of it should it be the same as another file: the choice of the rule that placed
    // it where that rule makes one, else `chosen`, the run's.
    IdenticalAction identicalAction(IdenticalAction chosen) const
    {
        return m_identicalAction.value_or(chosen);
    }
    void setIdenticalAction(IdenticalAction action) { m_identicalAction = action; }

    QString formattedSize() const;

private:
    QString m_folder;
    QString m_fileName;
    const FileCategoryConfig *m_category;
    QString m_destination; // empty for the category's folder
    QString m_ruleName;
    qint64 m_fileSize;
    FileIdentity m_identity;
    std::shared_ptr<const Link> m_link;
    bool m_partialDownload = false;
    std::optional<IdenticalAction> m_identicalAction;
    QString m_identicalTo;
};
