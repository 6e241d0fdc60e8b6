#include "services/rules/photo_date.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <exiv2/exiv2.hpp>
#include <mutex>

namespace {

struct PhotoDateTexts
{
    Q_DECLARE_TR_FUNCTIONS(PhotoDate)
};

// EXIF writes "2024:03:12 10:15:00", in the camera's local time.
QDateTime exifTime(const Exiv2::ExifData &data, const char *key)
{
    const auto found = data.findKey(Exiv2::ExifKey(key));
    if (found == data.end())
        return {};
    const QString text = QString::fromStdString(found->toString()).trimmed();
    return QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
}

// A file that is not an image, or a damaged one, simply has no EXIF dates.
bool readExif(const QString &path, QDateTime &original, QDateTime &created)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
    try {
        // exiv2 0.27 hands the image over in a std::auto_ptr; it throws rather than give none.
        Exiv2::Image *image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString()).release();
        const std::unique_ptr<Exiv2::Image> owned(image);
        image->readMetadata();
        const Exiv2::ExifData &data = image->exifData();
        original = exifTime(data, "Exif.Photo.DateTimeOriginal");
        created = exifTime(data, "Exif.Photo.DateTimeDigitized");
        return true;
    } catch (const Exiv2::AnyError &) {
        return false;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

PhotoDate PhotoDate::of(const QString &path, const QString &fileName, qint64 modifiedNs)
{
    QDateTime original;
    QDateTime created;
    if (readExif(path, original, created)) {
        if (original.isValid())
            return {original, Source::exifOriginal};
        if (created.isValid())
            return {created, Source::exifCreated};
    }
    if (const QDateTime named = fromName(fileName); named.isValid())
        return {named, Source::name};
    return {QDateTime::fromMSecsSinceEpoch(modifiedNs / 1'000'000), Source::modified};
}

QDateTime PhotoDate::fromName(const QString &fileName)
{
    // Year, month and day, perhaps apart by one separator, not inside a longer number; a time
    // may follow.
    static const QRegularExpression pattern(
        QStringLiteral("(?<!\\d)((?:19|20)\\d\\d)[-_.]?(\\d\\d)[-_.]?(\\d\\d)"
                       "(?:[ _T-]?(?:at )?(\\d\\d)[-_.:h]?(\\d\\d)[-_.:m]?(\\d\\d))?(?!\\d)"));
    QRegularExpressionMatchIterator matches = pattern.globalMatch(fileName);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        if (!date.isValid())
            continue;
        QTime time(0, 0);
        if (match.hasCaptured(4)) {
            const QTime named(match.captured(4).toInt(), match.captured(5).toInt(),
                              match.captured(6).toInt());
            if (named.isValid())
                time = named;
        }
        return QDateTime(date, time);
    }
    return {};
}

QString PhotoDate::describe(Source source)
{
    switch (source) {
    case Source::exifOriginal:
        return PhotoDateTexts::tr("taken: EXIF DateTimeOriginal");
    case Source::exifCreated:
        return PhotoDateTexts::tr("taken: EXIF CreateDate");
    case Source::name:
        return PhotoDateTexts::tr("taken: the date in the file's name");
    case Source::modified:
        break;
    }
    return PhotoDateTexts::tr("taken: the modified time (no date in the file or its name)");
}
