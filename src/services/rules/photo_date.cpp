#include "services/rules/photo_date.h"

#include "services/files/read_head.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PhotoDateTexts
{
    Q_DECLARE_TR_FUNCTIONS(PhotoDate)
};

// EXIF writes "2024:03:12 10:15:00", in the camera's local time. Qt's parser of a format costs
// more than the rest of reading a photo; text of exactly that shape whose date and time are valid is
// taken digit by digit, and everything else is left to the parser, which gives the same result.
QDateTime exifTime(const Exiv2::ExifData &data, const char *key)
{
    const auto found = data.findKey(Exiv2::ExifKey(key));
    if (found == data.end())
        return {};
    const QString text = QString::fromStdString(found->toString()).trimmed();
    static constexpr char shape[] = "dddd:dd:dd dd:dd:dd";
    bool plain = text.size() == qsizetype(sizeof shape - 1);
    for (qsizetype i = 0; plain && i < text.size(); ++i)
        plain = shape[i] == 'd' ? text[i].isDigit() && text[i].unicode() < 0x80
                                : text[i] == QLatin1Char(shape[i]);
    if (plain) {
        const auto number = [&text](qsizetype at, qsizetype digits) {
            int value = 0;
            for (qsizetype i = at; i < at + digits; ++i)
                value = value * 10 + (text[i].unicode() - '0');
            return value;
        };
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const QTime time(number(11, 2), number(14, 2), number(17, 2));
        const QDateTime local(date, time);
        // A time the clocks skipped is the parser's to settle.
        if (date.isValid() && time.isValid() && local.date() == date && local.time() == time)
            return local;
    }
    return QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
}

void readDates(Exiv2::Image &image, QDateTime &original, QDateTime &created)
{
    image.readMetadata();
    const Exiv2::ExifData &data = image.exifData();
    original = exifTime(data, "Exif.Photo.DateTimeOriginal");
    // CreateDate counts only for a photo without DateTimeOriginal.
    if (!original.isValid())
        created = exifTime(data, "Exif.Photo.DateTimeDigitized");
}

bool readFile(const QByteArray &name, QDateTime &original, QDateTime &created)
{
    try {
        const std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(name.toStdString()).release());
        readDates(*image, original, created);
        return true;
    } catch (const Exiv2::AnyError &) {
        return false;
    } catch (const std::exception &) {
        return false;
    }
}

// The photo's first bytes, in one read: most photos' EXIF data is within them, and exiv2 reading
// them from memory spares the two opens and the many small reads it makes of a file.
constexpr qsizetype firstBytes = 64 << 10;

std::mutex xmpToolkit;

void lockXmp(void *, bool lock)
{
    if (lock)
        xmpToolkit.lock();
    else
        xmpToolkit.unlock();
}

// Fills `head` with the file's first bytes and tells its size; false for what is no regular file
// (a pipe, a device), which exiv2 then never opens, and for a file that cannot be opened.
bool readHead(const QByteArray &name, QByteArray &head, qint64 &size)
{
    const int fd = open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // A read past the end would only tell the end.
    head.resize(regular ? std::min<qint64>(firstBytes, status.st_size) : 0);
    readHead(fd, head);
    close(fd);
    size = status.st_size;
    return regular;
}

// A file that is not an image, or a damaged one, simply has no EXIF dates.
bool readExifDates(const QString &path, QDateTime &original, QDateTime &created)
{
    static std::once_flag ready;
    std::call_once(ready, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // Photos are read on several threads at once: the XMP toolkit that exiv2 decodes a photo's
        // XMP packet with takes one at a time.
        Exiv2::XmpParser::initialize(lockXmp, nullptr);
    });
    const QByteArray name = QFile::encodeName(path);
    QByteArray head;
    qint64 size = 0;
    if (!readHead(name, head, size))
        return false;
    const bool whole = size <= firstBytes;
    bool typed = false;
    try {
        // exiv2 0.27 hands the image over in a std::auto_ptr; it throws rather than give none.
        const std::unique_ptr<Exiv2::Image> image(
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(head.constData()),
                                      static_cast<long>(head.size()))
                .release());
        // A JPEG is read segment by segment up to its picture, and reading past the first bytes
        // throws: read without throwing, they held all that the file would have given. Other
        // formats may point anywhere into the file, which is then read itself.
        typed = true;
        if (whole || image->imageType() == Exiv2::ImageType::jpeg) {
            readDates(*image, original, created);
            return true;
        }
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    // The first bytes tell the type: where they tell none, the whole file tells none either.
    if (whole || !typed)
        return false;
    return readFile(name, original, created);
}

} // namespace

PhotoDate::Exif PhotoDate::readExif(const QString &path)
{
    Exif exif;
    if (!readExifDates(path, exif.original, exif.created))
        return {};
    return exif;
}

PhotoDate PhotoDate::of(const QString &path, const QString &fileName, qint64 modifiedNs)
{
    return of(readExif(path), fileName, modifiedNs);
}

PhotoDate PhotoDate::of(const Exif &exif, const QString &fileName, qint64 modifiedNs)
{
    if (exif.original.isValid())
        return {exif.original, Source::exifOriginal};
    if (exif.created.isValid())
        return {exif.created, Source::exifCreated};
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
