#pragma once

#include "services/rules/photo_date.h"

#include <QString>
#include <QStringView>
#include <optional>

// The file a rule set is asked about. What the listing and the status gave is told at once; the
// birth time, the type by content and the photo's date are read from the file the first time a
// rule needs them, so that a file no such rule reaches is never opened.
class RuleSubject
{
public:
    // `subfolder` is the file's folder relative to the chosen folder: empty for its own files.
    RuleSubject(QString folder, QString subfolder, QString fileName, qint64 size, qint64 modifiedNs);

    const QString &fileName() const { return m_fileName; }
    // Lower case, without its dot; empty for a name without one (a leading dot starts none).
    QStringView extension() const
    {
        return m_loweredExtension.isNull() ? QStringView(m_fileName).sliced(m_extensionAt)
                                           : QStringView(m_loweredExtension);
    }
    const QString &subfolder() const { return m_subfolder; }
    qint64 size() const { return m_size; }
    qint64 modifiedNs() const { return m_modifiedNs; }
    QString filePath() const;

    // None where the file system keeps no birth time.
    std::optional<qint64> birthNs();
    // The MIME type by the file's content and name, with the types it is a kind of.
    const QStringList &mimeTypes();
    const PhotoDate &taken();
    // The photo's EXIF dates, read ahead of the rules' asking.
    void setExif(const PhotoDate::Exif &exif) { m_exif = exif; }

private:
    QString m_folder;
    QString m_subfolder;
    QString m_fileName;
    qsizetype m_extensionAt = 0; // where the extension starts in the name; the name's size for none
    QString m_loweredExtension;  // only for an extension that is not in lower case already
    qint64 m_size;
    qint64 m_modifiedNs;
    std::optional<std::optional<qint64>> m_birthNs;
    std::optional<QStringList> m_mimeTypes;
    std::optional<PhotoDate> m_taken;
    std::optional<PhotoDate::Exif> m_exif;
};
