#pragma once

#include "file_category.h"
#include "file_identity.h"

#include <QString>

// One planned move. The two paths are derived from the folder and the file name rather than
// stored: a plan of 100,000 entries then holds one copy of the folder path instead of 200,000.
class FileMoveOperation
{
public:
    FileMoveOperation(QString folder, QString fileName, const FileCategoryConfig &category, qint64 fileSize,
                      FileIdentity identity = {});

    const QString &folder() const { return m_folder; }
    const QString &fileName() const { return m_fileName; }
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
    // The file the scan found under the name; zero when the entry was not made by a scan.
    const FileIdentity &identity() const { return m_identity; }
    // A download still being written (by its name, or a control file beside it): never moved.
    bool isPartialDownload() const { return m_partialDownload; }
    void markPartialDownload() { m_partialDownload = true; }

    QString formattedSize() const;

private:
    QString m_folder;
    QString m_fileName;
    const FileCategoryConfig *m_category;
    QString m_destination; // empty for the category's folder
    QString m_ruleName;
    qint64 m_fileSize;
    FileIdentity m_identity;
    bool m_partialDownload = false;
};
