/*
 * Builds rule sets from generated text and times a folder scan that applies them. The text goes
 * through the real parser, so a mistake in it ends the benchmark before a scan is timed. For rules
 * that look at content, writeSignatures first puts fitting first bytes into the files, using the
 * same extension table that byContent lists. Parsing happens outside scan, which takes a finished
 * rule set and times the scan job alone.
 */
#include "rule_runs.h"

#include "bench_failure.h"
#include "limit_loops.h"
#include "services/files/posix_file_system.h"
#include "services/rules/rule_set.h"
#include "services/sorting/folder_scan_job.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::shared_ptr<const RuleSet> parsed(const QByteArray &text)
{
    const RuleSet::Loaded loaded = RuleSet::parse(text);
    if (!loaded.ruleSet)
        BenchFailure::fail("the benchmark's rule file has a problem: " +
                           loaded.problems.front().message.toStdString());
    return loaded.ruleSet;
}

// Shared by byContent and writeSignatures. An extension added here also needs a branch in
// signatureOf, or its files are filled with plain text as "txt" is.
constexpr const char *contentExtensions[] = {"jpg", "png", "pdf",  "txt", "mp3",
                                             "mp4", "zip", "docx", "py",  "gif"};

// The first bytes of a file of the format, as its writers put them there.
QByteArray signatureOf(const QByteArray &extension)
{
    if (extension == "jpg")
        return QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000");
    if (extension == "png")
        return QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    // The length is given because the bytes include zeros, at the first of which a plain C string
    // would end.
    if (extension == "gif")
        return QByteArray("GIF89a\x40\x00\x30\x00", 10);
    if (extension == "pdf")
        return "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    if (extension == "zip")
        return QByteArray::fromHex("504b030414000000080000002100");
    if (extension == "docx")
        return QByteArray::fromHex("504b030414000600080000002100000000000000000000000000130000") +
               "[Content_Types].xml";
    if (extension == "mp3")
        return QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    // The literal is split after \x18 because a hex escape takes in every hex digit that follows,
    // and the "f" of "ftyp" is one.
    if (extension == "mp4")
        return QByteArray("\x00\x00\x00\x18"
                          "ftypmp42\x00\x00\x00\x00mp42isom",
                          24);
    if (extension == "py")
        return "#!/usr/bin/env python3\nimport os\n\nprint(os.getcwd())\n";
    // Text from its first byte to its 4 KiB.
    QByteArray text;
    // Whole lines are added until the text reaches 4096 bytes, and the cut below brings it to
    // exactly that.
    while (text.size() < 4096)
        text += "Meeting notes: the figures of the quarter, and what comes next.\n";
    return text.left(4096);
}

double millisecondsSince(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace

// Rule i takes extension i % 10 and condition i % 7, so the two lists drift apart: rule 2 is "png"
// with larger_than, rule 12 is "png" with newer_than. As 10 and 7 share no factor, all twenty
// pairs differ. The closing rule has no condition besides its extensions, and leaves out mp4, zip,
// docx, iso and dmg.
std::shared_ptr<const RuleSet> RuleRuns::twentyRules()
{
    QByteArray text;
    // The pattern is in single quotes, which TOML takes literally, so the one backslash left after
    // C++ escaping reaches the regular expression.
    const char *kinds[] = {"names = [\"invoice-*\", \"Invoice *\"]",
                           "name_regex = '^IMG_\\d{8}_'",
                           "larger_than = \"1 GiB\"",
                           "smaller_than = \"10 B\"",
                           "older_than = \"3650 days\"",
                           "newer_than = \"1 hours\"",
                           "modified_before = 2001-01-01"};
    const char *extensions[] = {"pdf", "jpg", "png", "mp4", "zip", "mp3", "txt", "docx", "iso", "dmg"};
    for (int i = 0; i < 20; ++i) {
        text += "[[rule]]\nname = \"Rule " + QByteArray::number(i) + "\"\n";
        text += "extensions = [\"" + QByteArray(extensions[i % 10]) + "\"]\n";
        text += QByteArray(kinds[i % 7]) + "\n";
        text += "destination = \"Sorted " + QByteArray::number(i) + "/{modified:yyyy}/{modified:MM}\"\n";
    }
    // The last ones take most files, after every rule above them has been asked.
    text +=
        "[[rule]]\nname = \"The rest by year\"\nextensions = [\"pdf\", \"jpg\", \"png\", \"txt\", \"mp3\"]\n"
        "destination = \"By year/{modified:yyyy}\"\n";
    return parsed(text);
}

std::shared_ptr<const RuleSet> RuleRuns::byContent()
{
    QByteArray extensions;
    for (const char *extension : contentExtensions)
        extensions += QByteArray(extensions.isEmpty() ? "" : ", ") + '"' + extension + '"';
    return parsed("[[rule]]\nname = \"Pictures by content\"\nextensions = [" + extensions +
                  "]\nmime = \"image/*\"\ndestination = \"Pictures\"\n");
}

int RuleRuns::writeSignatures(const std::string &folder)
{
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        BenchFailure::fromErrno("open " + folder);
    int written = 0;
    for (const LimitLoops::File &file : LimitLoops::scan(folder)) {
        const QByteArray extension =
            QByteArray::fromStdString(file.name.substr(file.name.rfind('.') + 1)).toLower();
        // The extension was put in lower case first, so "A.JPG" finds "jpg". Unlisted extensions
        // and empty files get -1 and are passed over uncounted.
        const auto *known = std::find(std::begin(contentExtensions), std::end(contentExtensions), extension);
        const int fd = known == std::end(contentExtensions) || file.size == 0
                           ? -1
                           : openat(dir, file.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Cut to the file's size so that the file does not grow: a 12-byte "jpg" gets the first 12
        // of the 20 signature bytes.
        const QByteArray head = signatureOf(extension).left(static_cast<qsizetype>(file.size));
        if (pwrite(fd, head.constData(), static_cast<size_t>(head.size()), 0) != head.size())
            BenchFailure::fromErrno("write " + file.name);
        close(fd);
        ++written;
    }
    close(dir);
    return written;
}

double RuleRuns::scan(const QString &folder, const std::shared_ptr<const RuleSet> &rules, int &planned)
{
    PosixFileSystem fileSystem;
    const std::atomic<bool> cancelled{false};
    // Milliseconds turned into nanoseconds, read once before the clock starts so that the whole
    // scan measures ages from one moment.
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    QElapsedTimer clock;
    clock.start();
    const FolderScanJob::Result result =
        FolderScanJob::run(fileSystem, folder, cancelled, {rules, true, now});
    const double milliseconds = millisecondsSince(clock);
    // Files the plan leaves where they are count too, since the scan had to decide about them as
    // well.
    planned = static_cast<int>(result.plan.size() + result.leftInPlace.size());
    return milliseconds;
}
