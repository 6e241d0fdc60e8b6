#pragma once

#include <QDateTime>
#include <QString>

// When a photo was taken, and where that was read.
struct PhotoDate
{
    enum class Source
    {
        exifOriginal, // EXIF DateTimeOriginal
        exifCreated,  // EXIF CreateDate (DateTimeDigitized)
        name,         // a date in the file's name
        modified,     // the file's modification time
    };

    QDateTime time;
    Source source = Source::modified;

    // What a photo's EXIF data tells of when it was taken; `created` is read only where `original`
    // is missing. Either is invalid where the photo has none, both where it has no EXIF data.
    struct Exif
    {
        QDateTime original;
        QDateTime created;
    };

    // Reads the file's EXIF dates, then its name, then falls back on its modification time.
    static PhotoDate of(const QString &path, const QString &fileName, qint64 modifiedNs);
    // The same with the EXIF dates read before. Safe on any thread.
    static Exif readExif(const QString &path);
    static PhotoDate of(const Exif &exif, const QString &fileName, qint64 modifiedNs);
    // A date in a name as cameras and screenshot tools write them: IMG_20240312_101500,
    // Screenshot 2024-03-12 at 10.15.00, PXL_20240312_…; invalid when there is none.
    static QDateTime fromName(const QString &fileName);
    // Where the date came from, for the preview.
    static QString describe(Source source);
};
