#include "rule_runs.h"

#include "bench_failure.h"
#include "limit_loops.h"
#include "services/files/posix_file_system.h"
#include "services/rules/rule_set.h"
#include "services/sorting/folder_scan_job.h"

#include <QDateTime>
#include <QElapsedTimer>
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

double millisecondsSince(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace

std::shared_ptr<const RuleSet> RuleRuns::twentyRules()
{
    QByteArray text;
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
    return parsed(
        "[[rule]]\nname = \"Pictures by content\"\nextensions = [\"jpg\", \"png\", \"pdf\", \"txt\", "
        "\"mp3\", \"mp4\", \"zip\", \"docx\", \"py\", \"gif\"]\nmime = \"image/*\"\n"
        "destination = \"Pictures\"\n");
}

double RuleRuns::scan(const QString &folder, const std::shared_ptr<const RuleSet> &rules, int &planned)
{
    PosixFileSystem fileSystem;
    const std::atomic<bool> cancelled{false};
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    QElapsedTimer clock;
    clock.start();
    const FolderScanJob::Result result =
        FolderScanJob::run(fileSystem, folder, cancelled, {rules, true, now});
    const double milliseconds = millisecondsSince(clock);
    planned = static_cast<int>(result.plan.size() + result.leftInPlace.size());
    return milliseconds;
}
