/*
 * Writes two kinds of dated test folders, gives the rule text for each, and sorts the invoices
 * with a bare loop to compare against. One date formula feeds both kinds: invoices carry it as
 * their modified time, photos inside their EXIF data. For invoices the order is write, then work
 * out the moves, then sort, because the moves are read from the modified times on disk. Both
 * writers create their folder themselves and fail if it exists.
 */
#include "nested_runs.h"

#include "bench_failure.h"
#include "limit_loops.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <cerrno>
#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

int openFolder(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        BenchFailure::fromErrno("open " + path);
    return fd;
}

// O_EXCL makes an existing name an error, and a short write counts as a failure too, so a file
// that gets past here is new and complete.
void writeFile(int folder, const std::string &name, const char *data, std::size_t size)
{
    const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        BenchFailure::fromErrno("write " + name);
    close(fd);
}

// Year, month and day come from `i` alone, so a run can be repeated: i = 40 gives 2023, month 1 +
// 13 % 12 = 2 and day 1 + 12 = 13. The year changes with each file and the month after every
// three, so 36 files in a row reach all 36 months. Days stop at 28 to be valid in February.
QDateTime dateOf(int i)
{
    return QDateTime(QDate(2022 + i % 3, 1 + i / 3 % 12, 1 + i % 28), QTime(12, 0));
}

// A 64x48 picture as JPEG, with an EXIF DateTimeOriginal whose text is the same length for every
// date, so that each file's date can be written over the template's.
std::string photoTemplate(const std::string &date)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG"))
        BenchFailure::fail("Qt cannot write a JPEG");
    // Exiv2 works on its own io object over these bytes, so the finished picture is read back from
    // there and not from `jpeg`.
    auto picture = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(jpeg.constData()),
                                             static_cast<long>(jpeg.size()));
    picture->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Photo.DateTimeOriginal"] = date;
    picture->setExifData(exif);
    picture->writeMetadata();
    Exiv2::BasicIo &io = picture->io();
    // Reading starts at the io's current position, so it is set back to the beginning to get the
    // whole picture.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf bytes = io.read(static_cast<long>(io.size()));
    return std::string(reinterpret_cast<const char *>(bytes.pData_), static_cast<std::size_t>(bytes.size_));
}

} // namespace

void NestedRuns::writeInvoices(const std::string &path, int count)
{
    if (mkdir(path.c_str(), 0755) != 0)
        BenchFailure::fromErrno("create " + path);
    const int folder = openFolder(path);
    for (int i = 0; i < count; ++i) {
        const std::string name = "invoice-" + std::to_string(i) + ".pdf";
        // The number makes each content different, and the padding of 0 to 699 characters varies
        // the sizes.
        const std::string content = "%PDF-1.4 invoice " + std::to_string(i) + std::string(i % 700, 'x');
        writeFile(folder, name, content.data(), content.size());
        // Set after the file is written and closed, since writing would put the current time back.
        // The first entry is the access time, the second the modified time.
        const timespec times[2] = {{dateOf(i).toSecsSinceEpoch(), 0}, {dateOf(i).toSecsSinceEpoch(), 0}};
        if (utimensat(folder, name.c_str(), times, 0) != 0)
            BenchFailure::fromErrno("date " + name);
    }
    syncfs(folder);
    close(folder);
}

// The pattern has to fit the names from writeInvoices, and the destination the folders that
// invoiceMoves builds; otherwise the rule and the loop would no longer do the same work.
QByteArray NestedRuns::invoiceRules()
{
    return "[[rule]]\nname = \"Invoices by month\"\nnames = [\"invoice-*.pdf\"]\n"
           "destination = \"Documents/Invoices/{modified:yyyy}/{modified:MM}\"\n";
}

std::vector<NestedRuns::Move> NestedRuns::invoiceMoves(const std::string &folder)
{
    const int fd = openFolder(folder);
    std::vector<Move> moves;
    for (const LimitLoops::File &file : LimitLoops::scan(folder)) {
        struct stat st;
        // The scan keeps only name and size, so the modified time takes a second look at the file.
        if (fstatat(fd, file.name.c_str(), &st, 0) != 0)
            BenchFailure::fromErrno("stat " + file.name);
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
        moves.push_back(
            {file.name, "Documents/Invoices/" + modified.toString(QStringLiteral("yyyy/MM")).toStdString()});
    }
    close(fd);
    return moves;
}

int NestedRuns::sort(const std::string &folder, const std::vector<Move> &moves)
{
    const int fd = openFolder(folder);
    int moved = 0;
    std::string candidate;
    for (const Move &move : moves) {
        struct stat st;
        if (fstatat(fd, move.name.c_str(), &st, 0) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (fstatat(fd, move.folder.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) {
            // Creates the path from the top down, as mkdirat makes one level at a time:
            // "Documents/Invoices/2023/02" gives "Documents", "Documents/Invoices",
            // "Documents/Invoices/2023", then the whole path. At the last level find returns npos,
            // for which substr yields everything, and the break comes before npos + 1 could wrap
            // to 0 and start over. EEXIST is expected for levels that other months share.
            for (std::size_t slash = move.folder.find('/');; slash = move.folder.find('/', slash + 1)) {
                const std::string level = move.folder.substr(0, slash);
                if (mkdirat(fd, level.c_str(), 0777) != 0 && errno != EEXIST)
                    BenchFailure::fromErrno("create " + level);
                if (slash == std::string::npos)
                    break;
            }
        }
        LimitLoops::renameWithoutReplacing(fd, move.name, move.folder, candidate);
        ++moved;
    }
    close(fd);
    return moved;
}

void NestedRuns::writePhotos(const std::string &path, int count)
{
    if (mkdir(path.c_str(), 0755) != 0)
        BenchFailure::fromErrno("create " + path);
    const std::string first = dateOf(0).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
    std::string photo = photoTemplate(first);
    const std::size_t at = photo.find(first);
    if (at == std::string::npos)
        BenchFailure::fail("the JPEG template holds no date");
    const int folder = openFolder(path);
    for (int i = 0; i < count; ++i) {
        // The new date has the same 19 characters as the one it replaces, so `at` stays right for
        // the next file and the lengths and offsets stored in the JPEG still hold. The picture is
        // encoded once, however many files are written.
        photo.replace(at, first.size(),
                      dateOf(i).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString());
        writeFile(folder, "IMG_" + std::to_string(10000 + i) + ".jpg", photo.data(), photo.size());
    }
    syncfs(folder);
    close(folder);
}

QByteArray NestedRuns::photoRules()
{
    return "[[rule]]\nname = \"Photos by month taken\"\nextensions = [\"jpg\"]\n"
           "destination = \"Pictures/{taken:yyyy}/{taken:MM}\"\n";
}
