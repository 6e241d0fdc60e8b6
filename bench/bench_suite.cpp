/*
 * Times Tidora's scans, sorts, undo and windows against hand-written loops and command-line tools,
 * and reports the figures with their targets to one table. run() makes a private root folder,
 * points the environment at it and calls a method for each wanted figure, first per folder size
 * and then once each. Many methods share a shape: alternate() or paired() calls a lambda that
 * times one contender and checks its file count, and report() or reportPaired() turns the samples
 * into medians. Failing tools and wrong counts end the program through BenchFailure, while a
 * missed target only changes the exit code.
 */
#include "bench_suite.h"

#include "bench_failure.h"
#include "child_process.h"
#include "cross_disk_folder.h"
#include "folder_generator.h"
#include "identical_figures.h"
#include "in_use_runs.h"
#include "limit_loops.h"
#include "models/file_category.h"
#include "nested_runs.h"
#include "rule_runs.h"
#include "services/rules/rule_set.h"
#include "subfolder_runs.h"
#include "system_call_count.h"
#include "tidora_runs.h"
#include "watch_figures.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// This and the other ratio targets divide Tidora's time by a contender's: at 1.2 a scan may take
// 120 ms where the loop takes 100 ms. Names ending in Ms or Mb hold absolute limits instead.
constexpr double scanTarget = 1.2;
// A scan and plan by twenty rules, and one asking each file's type by its content.
constexpr double rulesScanTarget = 1.25;
constexpr double contentTarget = 1.2;
constexpr double sortTarget = 1.1;
// A move across file systems against mv's, and the space a moved sparse file takes against mv's.
constexpr double crossDiskTarget = 1.1;
constexpr double sparseTarget = 1.0;
// The whole program, started from a shell, against the scan, plan and sort loops in this process.
constexpr double commandLineTarget = 1.15;
// The check for files in use against the same sort without it.
constexpr double inUseTarget = 1.05;
// The alternatives a user could pick must be slower than Tidora, not merely close to it.
constexpr double alternativeTarget = 1.0;
// The targets hold for folders of this size; other sizes are shown against them for reference.
constexpr int judgedSize = 100000;
// Applied to the event loop during scans, sorts and undos, and to the rules window's thread; at 60
// frames a second a frame lasts 16.7 ms.
constexpr double stallTargetMs = 16;
constexpr double journalCostTarget = 1.15;
constexpr double journalBytesTarget = 200;
constexpr double undoTarget = 1.2;
constexpr double historyTargetMs = 50;
constexpr int historyRuns = 1000;
constexpr double rulesPreviewTargetMs = 100;
constexpr double memoryTargetMb = 50;
// The moving thread's calls per file, and a ceiling for all threads' against regressions: the read
// lease (on a thread of its own) and the look after each rename both stay.
constexpr double movingThreadCallsTarget = 2.3;
constexpr double allThreadsCallsCeiling = 7.5;
// Against a window that shows one line of text: what any window with text pays for the fonts is
// the floor, and Tidora's start-up is judged by what it adds over that floor.
constexpr double firstFrameTarget = 2.0;
// A sort may repaint the preview card once per frame of a 60 Hz display, no more.
constexpr double frameMs = 16;
constexpr int repaintFolderSize = 10000;
// A sort by a rule into folders by year and month against the loop that makes the same folders.
constexpr double nestedTarget = 1.15;
constexpr int nestedFolderSize = 10000;
// Into subfolders: the scan and plan of a tree against a walk of openat, getdents64 and fstatat and
// against find, and the sort against the probe-and-rename loop.
constexpr double subfolderScanTarget = 1.25;
constexpr double subfolderSortTarget = 1.15;
// Dates read from the EXIF data of photos against a loop that reads the first 64 KiB of each.
constexpr double takenTarget = 1.5;
constexpr int photoCount = 10000;
constexpr int photoReadBytes = 64 << 10;

// Divides nanoseconds rather than taking QElapsedTimer's whole milliseconds, so 1,250,000 ns gives
// 1.25; cutting short loops to whole milliseconds would make the ratios built on them coarse.
double millisecondsSince(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// What a user could type instead: per category, one find that hands every matching file to mv,
// which never replaces an existing file; "Others" last takes whatever still has an extension.
std::string findAndMoveScript()
{
    // The folder arrives as the script's first argument, so its name needs no quoting inside the
    // text. Leaving when cd fails keeps the moves below from running in the directory the bench
    // was started in.
    std::string script = "cd \"$1\" || exit 1\n";
    for (const FileCategoryConfig *category : FileCategoryConfig::allCategories()) {
        const std::string folder = category->folderName.toStdString();
        std::string match;
        for (const QString &extension : category->extensions)
            match +=
                (match.empty() ? "" : " -o ") + std::string("-iname '*.") + extension.toStdString() + "'";
        // A category without extensions takes names with a dot after at least one character:
        // notes.xyz matches, README and .profile do not. It would also take the files of the other
        // categories, which is why it has to come after them.
        if (match.empty())
            match = "-name '?*.*'";
        else
            match = "\\( " + match + " \\)";
        // find joins -type f and the pattern by an "and" that binds tighter than -o, so the
        // alternatives need their brackets; without them -exec would belong to the last extension
        // alone. -maxdepth 1 keeps find out of the folders just filled, and the plus hands mv many
        // names at a time instead of starting it for each file.
        script += "mkdir -p " + folder + " && find . -maxdepth 1 -type f " + match + " -exec mv -n -t " +
                  folder + " {} + || exit 1\n";
    }
    return script;
}

// rm -rf also succeeds when the path does not exist, so the same call serves to clear leftovers
// before a folder is made. It is called outside the timed spans.
void removeFolder(const std::string &path)
{
    if (ChildProcess::run({"rm", "-rf", path}).exitCode != 0)
        BenchFailure::fail("cannot remove " + path);
}

// Keeps a contender from looking fast because it left files out: a wrong count ends the bench
// instead of entering the table. The expected count must not be negative, as it is compared as a
// std::size_t.
void requireCount(const std::string &who, std::size_t found, int expected)
{
    if (found != static_cast<std::size_t>(expected))
        BenchFailure::fail(who + " found " + std::to_string(found) + " files, not " +
                           std::to_string(expected));
}

} // namespace

BenchSuite::BenchSuite(Options options)
    : m_options(std::move(options))
{}

// The root folder and the environment come first because sorts in this process and the child
// processes both depend on them. Figures that scale with the folder size then run for each size,
// and those with a workload of their own run once after that. No figure uses a folder left by
// another, so any subset can be chosen.
int BenchSuite::run()
{
    // The process id keeps benches that run at the same time apart. Ids are reused, so a folder of
    // this name may remain from an earlier run and is removed first.
    m_root = m_options.workFolder + "/tidora-bench-" + std::to_string(getpid());
    removeFolder(m_root);
    // The runtime folder needs mode 0700, since the XDG rules want it open to its owner alone and
    // mkdir leaves the mode to the umask.
    if (ChildProcess::run({"mkdir", "-p", m_root + "/config", m_root + "/data", m_root + "/runtime"})
                .exitCode != 0 ||
        chmod((m_root + "/runtime").c_str(), 0700) != 0)
        BenchFailure::fail("cannot create " + m_root);
    // Tidora here and in the programs started from here keeps its settings and its journal in
    // folders of the bench's own, never the user's, and draws its window on the offscreen platform.
    setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_root + "/runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const int size : m_options.sizes) {
        const FolderGenerator generator(size);
        m_table.setJudged(size == judgedSize);
        m_table.note("N=" + std::to_string(size) + ": " + std::to_string(generator.plannedCount()) +
                     " files to sort, " + std::to_string(generator.collisionCount()) +
                     " of them already taken in Pictures or Documents (" +
                     std::to_string(generator.doubleCollisionCount()) + " twice); medians of " +
                     std::to_string(quickRuns()) + " scans, " + std::to_string(m_options.runs) + " sorts");
        if (wanted("scan"))
            scanFigures(generator);
        if (wanted("rules"))
            ruleFigures(generator);
        if (wanted("sort"))
            sortFigures(generator);
        if (wanted("cli"))
            commandLineFigure(generator);
        if (wanted("inuse"))
            inUseFigure(generator);
        if (wanted("journal"))
            journalFigures(generator);
        if (wanted("undo"))
            undoFigures(generator);
        if (wanted("memory"))
            memoryFigure(generator);
        if (wanted("syscalls"))
            syscallFigure(generator);
    }
    // The loop may end on a size shown for reference, as --sizes 100000,10000 does, and would
    // leave the figures below unjudged.
    m_table.setJudged(true);
    if (wanted("window"))
        windowFigures();
    if (wanted("rulespreview"))
        rulesPreviewFigure();
    if (wanted("history"))
        historyFigure();
    if (wanted("crossdisk"))
        crossDiskFigures();
    if (wanted("nested"))
        nestedFigure();
    if (wanted("taken"))
        takenFigure();
    if (wanted("subfolders"))
        subfolderFigures();
    if (wanted("identical"))
        IdenticalFigures(m_table, m_root, m_options.runs).run();
    if (wanted("watch"))
        WatchFigures(m_table, m_root, m_options.idleSeconds).run();
    removeFolder(m_root);
    m_table.note(m_table.allMet() ? "every figure met its target"
                                  : std::to_string(m_table.missed()) + " figure(s) missed the target");
    return m_table.allMet() ? 0 : 1;
}

// Whole names are compared, upper and lower case apart, so the words in run() must be spelled as
// in the usage text of bench_main.cpp.
bool BenchSuite::wanted(const std::string &figure) const
{
    return std::find(m_options.figures.begin(), m_options.figures.end(), figure) != m_options.figures.end();
}

// Generates a folder under a number not used before in this run, so copies never share a path;
// m_copies also numbers the folders and journals that other methods make. Callers get the folder
// before starting their clock and remove it when done.
std::string BenchSuite::freshFolder(const FolderGenerator &generator)
{
    const std::string path = m_root + "/copy-" + std::to_string(++m_copies);
    generator.write(path);
    return path;
}

std::string BenchSuite::label(const FolderGenerator &generator, const std::string &what) const
{
    return "N=" + std::to_string(generator.entryCount()) + "  " + what;
}

// Runs the four contenders once per round, each round starting one further along: round 0 goes
// tidora, loop, find, tidoraWatched and round 1 goes loop, find, tidoraWatched, tidora. Over four
// rounds each contender has stood in each position, so a machine that slows down or warms up
// during the bench weighs on all of them alike.
BenchSuite::Samples BenchSuite::alternate(int rounds, int warmUps,
                                          const std::function<double(Contender)> &run) const
{
    // The longest stall is taken in runs of its own: the 1 ms timer that finds it costs the worker
    // thread more than a window's own timers would, and must not weigh on Tidora's time.
    constexpr std::array<Contender, 4> contenders = {Contender::tidora, Contender::loop, Contender::find,
                                                     Contender::tidoraWatched};
    Samples samples;
    for (int r = 0; r < warmUps + rounds; ++r) {
        std::array<double, 4> figures{};
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            const std::size_t which = (static_cast<std::size_t>(r) + k) % contenders.size();
            // Stored by contender and not by position: in round 1 the loop runs first and still
            // lands in figures[1]. The pushes below rely on this, so a change to the order of
            // contenders must be made there too.
            figures.at(which) = run(contenders.at(which));
        }
        if (r < warmUps)
            continue;
        samples.tidora.push_back(figures[0]);
        samples.loop.push_back(figures[1]);
        samples.find.push_back(figures[2]);
        samples.stalls.push_back(figures[3]);
    }
    return samples;
}

// The form of alternate() for two contenders: even rounds run the first one first, odd rounds the
// second. The callback gets true for the first contender, whose time is the numerator of the
// ratio, so at each call site true stands for the side being judged.
BenchSuite::Paired BenchSuite::paired(int rounds, int warmUps, const std::function<double(bool first)> &run)
{
    Paired times;
    for (int r = 0; r < warmUps + rounds; ++r) {
        std::array<double, 2> round{};
        for (std::size_t k = 0; k < round.size(); ++k) {
            const std::size_t which = (static_cast<std::size_t>(r) + k) % round.size();
            round.at(which) = run(which == 0);
        }
        if (r < warmUps)
            continue;
        times.first.push_back(round[0]);
        times.second.push_back(round[1]);
        // Taken within the round, so a load on the machine that slows both runs of a round largely
        // cancels out.
        times.ratios.push_back(round[0] / round[1]);
    }
    return times;
}

// Judges the median of the rounds' ratios, not the ratio of the medians shown beside it, and the
// two can differ. For the pairs 10 and 5, 20 and 40, 30 and 30 the ratios are 2, 0.5 and 1, so
// 1.00 is reported, while the medians shown are 20.0 and 30.0.
void BenchSuite::reportPaired(const std::string &what, const Paired &times, double target, int digits,
                              const std::string &firstName, const std::string &secondName)
{
    m_table.report(what, FigureTable::median(times.ratios), target, digits, "",
                   firstName + " " + fixed(FigureTable::median(times.first), 1) + " ms, " + secondName + " " +
                       fixed(FigureTable::median(times.second), 1) + " ms");
}

// Turns one set of samples into three rows: against the loop with the caller's target, against the
// command-line alternative with alternativeTarget, and the stall with stallTargetMs. Ratios pair
// samples of the same round, so the vectors must be equally long, which alternate() ensures by
// filling all four together.
void BenchSuite::report(const FolderGenerator &generator, const std::string &what, const Samples &samples,
                        double target, const std::string &loopName, const std::string &findName)
{
    std::vector<double> toLoop, toFind;
    for (std::size_t r = 0; r < samples.tidora.size(); ++r) {
        toLoop.push_back(samples.tidora[r] / samples.loop[r]);
        toFind.push_back(samples.tidora[r] / samples.find[r]);
    }
    const std::string times = "Tidora " + fixed(FigureTable::median(samples.tidora), 1) + " ms, loop " +
                              fixed(FigureTable::median(samples.loop), 1) + " ms, " + findName + " " +
                              fixed(FigureTable::median(samples.find), 1) + " ms";
    m_table.report(label(generator, what + ": Tidora / " + loopName), FigureTable::median(toLoop), target, 2,
                   "", times);
    m_table.report(label(generator, what + ": Tidora / " + findName), FigureTable::median(toFind),
                   alternativeTarget, 2, "", "");
    // The median stall is judged and the worst only shown: 3, 4 and 20 ms report 4.0 with a worst
    // run of 20.0. max_element is dereferenced, so at least one sample is needed; bench_main.cpp
    // refuses --runs below 1.
    m_table.report(label(generator, what + ": longest event-loop stall"), FigureTable::median(samples.stalls),
                   stallTargetMs, 1, "ms",
                   "worst run " + fixed(*std::max_element(samples.stalls.begin(), samples.stalls.end()), 1) +
                       " ms");
}

void BenchSuite::scanFigures(const FolderGenerator &generator)
{
    const std::string folder = freshFolder(generator);
    const QString path = QFile::decodeName(folder.c_str());
    const int planned = generator.plannedCount();
    // One folder serves every scan, as a scan changes nothing; the first round warms the caches.
    const Samples samples = alternate(quickRuns(), 1, [&](Contender contender) {
        switch (contender) {
        case Contender::tidora:
        case Contender::tidoraWatched: {
            const bool watched = contender == Contender::tidoraWatched;
            const TidoraRuns::Timing timing = TidoraRuns::scan(path, watched);
            requireCount("Tidora's scan", static_cast<std::size_t>(timing.files), planned);
            // The watched run gives its stall as its figure and its time is dropped, so
            // samples.stalls holds milliseconds of stall, not of scanning.
            return watched ? timing.longestStallMs : timing.milliseconds;
        }
        case Contender::loop: {
            QElapsedTimer clock;
            clock.start();
            const std::vector<LimitLoops::File> files = LimitLoops::scan(folder);
            const double milliseconds = millisecondsSince(clock);
            requireCount("The scan loop", files.size(), planned);
            return milliseconds;
        }
        case Contender::find:
            break;
        }
        // The time includes starting find, as it would for a user. Asking for the size makes find
        // look at each file's metadata, the work the loop does with fstatat, and the doubled
        // backslash lets find itself expand the line break.
        const ChildProcess::Result result =
            ChildProcess::run({"find", folder, "-maxdepth", "1", "-type", "f", "-printf", "%f %s\\n"});
        if (result.exitCode != 0)
            BenchFailure::fail("find failed");
        return result.milliseconds;
    });
    removeFolder(folder);
    report(generator, "scan", samples, scanTarget, "readdir+fstatat loop", "find -printf");
}

// Measures two kinds of rules on one folder, as scans leave it unchanged. The content rule is
// measured twice, and writeSignatures changes the files for good, so the pass over zeros has to
// come first.
void BenchSuite::ruleFigures(const FolderGenerator &generator)
{
    const std::string folder = freshFolder(generator);
    const QString path = QFile::decodeName(folder.c_str());
    const std::shared_ptr<const RuleSet> rules = RuleRuns::twentyRules();
    const Paired byRules = paired(quickRuns(), 1, [&](bool first) {
        int planned = 0;
        if (first)
            return RuleRuns::scan(path, rules, planned);
        QElapsedTimer clock;
        clock.start();
        LimitLoops::scan(folder);
        return millisecondsSince(clock);
    });
    reportPaired(label(generator, "scan and plan by 20 rules / readdir+fstatat loop"), byRules,
                 rulesScanTarget, 2, "rules", "loop");
    const std::shared_ptr<const RuleSet> content = RuleRuns::byContent();
    const auto byContent = [&] {
        return paired(quickRuns(), 1, [&](bool first) {
            int count = 0;
            return first ? RuleRuns::scan(path, content, count) : LimitLoops::readEach(folder, 4096, count);
        });
    };
    // The generated files hold zeros, which no type's magic matches, so that the database tries
    // every rule it has on each: the worst case, shown for reference. Judged are the same files
    // once each holds the first bytes of its format, as real files do.
    const bool judged = generator.entryCount() == judgedSize;
    m_table.setJudged(false);
    reportPaired(label(generator, "scan by a MIME-by-content rule, files of zeros / read(4 KiB) loop"),
                 byContent(), contentTarget, 2, "rules", "loop");
    // Back to the value run() set for this size and not simply to true, which would judge the
    // figure for 10,000 entries as well.
    m_table.setJudged(judged);
    const int written = RuleRuns::writeSignatures(folder);
    const Paired formats = byContent();
    removeFolder(folder);
    reportPaired(label(generator, "scan by a MIME-by-content rule / readdir+fstatat+read(4 KiB) loop"),
                 formats, contentTarget, 2, "rules", "loop");
    m_table.note("  (" + std::to_string(written) + " files hold their format's first bytes)");
}

void BenchSuite::sortFigures(const FolderGenerator &generator)
{
    const int planned = generator.plannedCount();
    const std::string script = findAndMoveScript();
    // Every sort gets a fresh copy of the folder.
    const Samples samples = alternate(m_options.runs, 0, [&](Contender contender) {
        const std::string folder = freshFolder(generator);
        double figure = 0;
        switch (contender) {
        case Contender::tidora:
        case Contender::tidoraWatched: {
            const bool watched = contender == Contender::tidoraWatched;
            const TidoraRuns::Timing timing = TidoraRuns::sort(QFile::decodeName(folder.c_str()), watched);
            requireCount("Tidora's sort", static_cast<std::size_t>(timing.files), planned);
            // Tidora's own count could be right while files stayed behind, so an independent scan
            // must also find nothing left to sort.
            requireCount("A scan after Tidora's sort", LimitLoops::scan(folder).size(), 0);
            figure = watched ? timing.longestStallMs : timing.milliseconds;
            break;
        }
        case Contender::loop: {
            // Scan and plan stay outside the clock, so the loop's time is that of its moves alone.
            // commandLineFigure times all three steps, because the program it measures performs
            // all three.
            const std::vector<LimitLoops::Move> moves = LimitLoops::plan(LimitLoops::scan(folder));
            QElapsedTimer clock;
            clock.start();
            const int moved = LimitLoops::sort(folder, moves);
            figure = millisecondsSince(clock);
            requireCount("The sort loop", static_cast<std::size_t>(moved), planned);
            break;
        }
        case Contender::find: {
            // The word after the script becomes $0, so the folder arrives as $1. No count is
            // required here, since mv -n leaves a file in place when its name is taken.
            const ChildProcess::Result result = ChildProcess::run({"sh", "-c", script, "sh", folder});
            if (result.exitCode != 0)
                BenchFailure::fail("find with mv failed");
            figure = result.milliseconds;
            break;
        }
        }
        removeFolder(folder);
        return figure;
    });
    report(generator, "sort", samples, sortTarget, "probe-and-rename loop", "find -exec mv -n per category");
}

void BenchSuite::commandLineFigure(const FolderGenerator &generator)
{
    const int planned = generator.plannedCount();
    // A fresh copy for every sort.
    const Paired times = paired(m_options.runs, 0, [&](bool program) {
        const std::string folder = freshFolder(generator);
        double milliseconds = 0;
        if (program) {
            const ChildProcess::Result result = ChildProcess::run({TIDORA_PROGRAM, "sort", folder});
            if (result.exitCode != 0)
                BenchFailure::fail("tidora sort failed");
            milliseconds = result.milliseconds;
        } else {
            QElapsedTimer clock;
            clock.start();
            const int moved = LimitLoops::sort(folder, LimitLoops::plan(LimitLoops::scan(folder)));
            milliseconds = millisecondsSince(clock);
            requireCount("The sort loop", static_cast<std::size_t>(moved), planned);
        }
        // The child process hands back no file count, so for the program this scan is the proof
        // that nothing was left unsorted; the loop is checked both ways.
        requireCount("A scan after the sort", LimitLoops::scan(folder).size(), 0);
        removeFolder(folder);
        return milliseconds;
    });
    reportPaired(label(generator, "tidora sort, process start included / scan+probe+rename loop"), times,
                 commandLineTarget, 2, "tidora sort", "loop");
}

void BenchSuite::inUseFigure(const FolderGenerator &generator)
{
    const Paired times = paired(m_options.runs, 0, [&](bool checked) {
        const std::string folder = freshFolder(generator);
        const double milliseconds = InUseRuns::sortMilliseconds(QFile::decodeName(folder.c_str()), checked);
        removeFolder(folder);
        return milliseconds;
    });
    // Three digits because the target is 1.05: with two, a ratio of 1.054 would be shown as 1.05
    // and look like one that just meets it.
    reportPaired(label(generator, "sort: with the in-use check / without"), times, inUseTarget, 3, "with",
                 "without");
}

void BenchSuite::journalFigures(const FolderGenerator &generator)
{
    // The journal's own cost: the same sort with it and without it, in turn.
    const Paired times = paired(m_options.runs, 0, [&](bool journaled) {
        const std::string folder = freshFolder(generator);
        const QString path = QFile::decodeName(folder.c_str());
        const double milliseconds = journaled ? TidoraRuns::sort(path, false).milliseconds
                                              : TidoraRuns::sortWithoutJournal(path).milliseconds;
        removeFolder(folder);
        return milliseconds;
    });
    reportPaired(label(generator, "sort: journal on / journal off"), times, journalCostTarget, 2, "on",
                 "off");

    const std::string folder = freshFolder(generator);
    // The new number gives this sort a journal file of its own, so the size measured is that of
    // one run. The file stays until run() removes the root folder.
    const std::string journal = m_root + "/journal-" + std::to_string(++m_copies) + "/journal.sqlite";
    const double perFile = TidoraRuns::journalBytesPerFile(QFile::decodeName(folder.c_str()),
                                                           QFile::decodeName(journal.c_str()));
    removeFolder(folder);
    m_table.report(label(generator, "journal: bytes per moved file"), perFile, journalBytesTarget, 0, "B",
                   "one run's journal, database and log");
}

// Rotates three contenders by hand: 0 is the undo that is timed, 1 the loop and 2 the undo watched
// for stalls, so round 1 runs 1, 2, 0. The figures are stored by contender, which keeps the ratio
// below right in any order.
void BenchSuite::undoFigures(const FolderGenerator &generator)
{
    // The undo moves every file of the run back: against the loop that moves the same files once.
    const int planned = generator.plannedCount();
    std::vector<double> tidora, loop, ratios, stalls;
    for (int r = 0; r < m_options.runs; ++r) {
        std::array<double, 3> figures{};
        for (std::size_t k = 0; k < figures.size(); ++k) {
            const std::size_t which = (static_cast<std::size_t>(r) + k) % figures.size();
            const std::string folder = freshFolder(generator);
            if (which == 1) {
                const std::vector<LimitLoops::Move> moves = LimitLoops::plan(LimitLoops::scan(folder));
                QElapsedTimer clock;
                clock.start();
                const int moved = LimitLoops::sort(folder, moves);
                figures.at(which) = millisecondsSince(clock);
                requireCount("The sort loop", static_cast<std::size_t>(moved), planned);
            } else {
                const TidoraRuns::Timing timing =
                    TidoraRuns::undo(QFile::decodeName(folder.c_str()), which == 2);
                // The folder goes in unsorted and has to come out the same way: finding all
                // planned files at the top again shows that the undo brought them back.
                requireCount("A scan after Tidora's undo", LimitLoops::scan(folder).size(), planned);
                figures.at(which) = which == 2 ? timing.longestStallMs : timing.milliseconds;
            }
            removeFolder(folder);
        }
        tidora.push_back(figures[0]);
        loop.push_back(figures[1]);
        ratios.push_back(figures[0] / figures[1]);
        stalls.push_back(figures[2]);
    }
    m_table.report(label(generator, "undo: Tidora / probe-and-rename loop"), FigureTable::median(ratios),
                   undoTarget, 2, "",
                   "Tidora " + fixed(FigureTable::median(tidora), 1) + " ms, loop " +
                       fixed(FigureTable::median(loop), 1) + " ms");
    m_table.report(label(generator, "undo: longest event-loop stall"), FigureTable::median(stalls),
                   stallTargetMs, 1, "ms",
                   "worst run " + fixed(*std::max_element(stalls.begin(), stalls.end()), 1) + " ms");
}

void BenchSuite::historyFigure()
{
    // The probe programs are expected beside this one. Keeping the part up to the last slash turns
    // /opt/bench/tidora_bench into /opt/bench/ before the probe's name is added.
    const std::string probe =
        m_options.self.substr(0, m_options.self.rfind('/') + 1) + "history_window_probe";
    const std::string full = m_root + "/history-full.sqlite";
    const std::string empty = m_root + "/history-empty.sqlite";
    // The empty side gets a journal too, written by the same probe with 0 runs, so that what
    // differs between the two windows is the number of runs.
    if (ChildProcess::run({probe, "--fill", std::to_string(historyRuns), full}).exitCode != 0 ||
        ChildProcess::run({probe, "--fill", "0", empty}).exitCode != 0)
        BenchFailure::fail("the history's journals could not be written");
    // A first round only brings the libraries and fonts into the cache.
    const Paired times = paired(quickRuns(), 1, [&](bool withRuns) {
        const ChildProcess::Result result = ChildProcess::run({probe, withRuns ? full : empty});
        if (result.exitCode != 0)
            BenchFailure::fail("the history window failed");
        return result.milliseconds;
    });
    // A difference and not a ratio: both windows pay for process start, libraries and fonts, and
    // subtracting within a round leaves what the runs cost. With 180 ms and 150 ms the figure is
    // 30 ms against the 50 allowed. The ratios paired() also computes are not used.
    std::vector<double> extra;
    for (std::size_t r = 0; r < times.first.size(); ++r)
        extra.push_back(times.first[r] - times.second[r]);
    m_table.report("history: first frame of " + std::to_string(historyRuns) + " runs over the empty history",
                   FigureTable::median(extra), historyTargetMs, 1, "ms",
                   std::to_string(historyRuns) + " runs " + fixed(FigureTable::median(times.first), 1) +
                       " ms, empty " + fixed(FigureTable::median(times.second), 1) + " ms");
}

void BenchSuite::rulesPreviewFigure()
{
    const std::string probe = m_options.self.substr(0, m_options.self.rfind('/') + 1) + "rules_preview_probe";
    const std::string printed = m_root + "/rules-preview.txt";
    double latency = 0;
    double stall = 0;
    std::FILE *figures = nullptr;
    // The three steps depend on each other and stop at the first failure: the probe fills the
    // file, the file is opened, and two numbers are read in the order latency, stall. A failure
    // ends the program, so the fclose below runs with an open file.
    if (ChildProcess::run({probe}, printed).exitCode != 0 || !(figures = std::fopen(printed.c_str(), "r")) ||
        std::fscanf(figures, "%lf %lf", &latency, &stall) != 2)
        BenchFailure::fail("the rules window's preview failed");
    std::fclose(figures);
    m_table.report("rules window: an edit to the preview of 10,000 files", latency, rulesPreviewTargetMs, 1,
                   "ms", "median of 21 edits of 20 rules");
    m_table.report("rules window: longest stall of the window's thread meanwhile", stall, stallTargetMs, 1,
                   "ms", "");
}

void BenchSuite::memoryFigure(const FolderGenerator &generator)
{
    // Once the core alone, as the tests drive it, and once the whole window.
    const std::string programs = m_options.self.substr(0, m_options.self.rfind('/') + 1);
    const std::string expected =
        "Successfully sorted " + std::to_string(generator.plannedCount()) + " files!";
    const std::string output = m_root + "/memory.txt";
    for (const bool window : {false, true}) {
        const std::string folder = freshFolder(generator);
        // Each measurement is a process of its own, because a process's peak memory only rises and
        // a second sort in the same one could hide below the first. The core run starts this
        // program again in its --memory mode.
        const std::vector<std::string> command =
            window ? std::vector<std::string>{programs + "tidora_window_probe", "--memory", folder}
                   : std::vector<std::string>{m_options.self, "--memory", folder};
        if (ChildProcess::run(command, output).exitCode != 0)
            BenchFailure::fail("the memory run failed");
        removeFolder(folder);
        std::ifstream in(output);
        long long bytes = -1;
        // Starts as the expected text because the core run prints a number and no status; it then
        // passes the comparison below, while the window run overwrites it with the line it
        // printed.
        std::string status = expected;
        if (!(in >> bytes))
            BenchFailure::fail("the memory run printed no figure");
        if (window)
            std::getline(in >> std::ws, status);
        if (status != expected)
            BenchFailure::fail("the window's sort ended with \"" + status + "\"");
        m_table.report(label(generator, window ? "memory: peak growth, window, plan and sort"
                                               : "memory: peak growth, core, plan and sort"),
                       static_cast<double>(bytes) / 1e6, memoryTargetMb, 1, "MB",
                       window ? "over the idle window" : "over the idle state object");
    }
}

void BenchSuite::syscallFigure(const FolderGenerator &generator)
{
    const std::string moving = label(generator, "sort: system calls per file, moving thread");
    const std::string all = label(generator, "sort: system calls per file, all threads");
    if (!ChildProcess::available("strace")) {
        m_table.skip(moving, "strace is not installed");
        m_table.skip(all, "strace is not installed");
        return;
    }
    // The same program once planning only and once planning and sorting: the difference is the sort.
    // The scan and the moves share the worker thread: the one that lists the folder in the first run
    // and the one that renames in the second.
    const std::string scanned = freshFolder(generator);
    // Each run gets a fresh folder from the same generator, so the scan inside the second run
    // costs about what the first run measured and can be subtracted. Separate trace paths keep the
    // two runs apart.
    const std::vector<SystemCallCount::Thread> scan =
        SystemCallCount::of({m_options.self, "--probe-scan", scanned}, m_root + "/strace-scan");
    removeFolder(scanned);
    const std::string sorted = freshFolder(generator);
    const std::vector<SystemCallCount::Thread> sort =
        SystemCallCount::of({m_options.self, "--probe-sort", sorted}, m_root + "/strace-sort");
    removeFolder(sorted);
    const double files = generator.plannedCount();
    // The member pointer names the counter that marks the worker: most listings in the scan run,
    // most renames in the sort run. If they made 1,200 and 3,400 calls for 1,000 files, 2,200
    // calls remain and 2.20 per file is reported.
    const long long movingCalls = SystemCallCount::busiest(sort, &SystemCallCount::Thread::renames).calls -
                                  SystemCallCount::busiest(scan, &SystemCallCount::Thread::listings).calls;
    const long long allCalls = SystemCallCount::total(sort) - SystemCallCount::total(scan);
    m_table.report(moving, static_cast<double>(movingCalls) / files, movingThreadCallsTarget, 2, "",
                   std::to_string(movingCalls) + " calls for " + std::to_string(generator.plannedCount()) +
                       " files");
    m_table.report(all, static_cast<double>(allCalls) / files, allThreadsCallsCeiling, 2, "",
                   std::to_string(allCalls) + " calls for " + std::to_string(generator.plannedCount()) +
                       " files");
}

void BenchSuite::windowFigures()
{
    const std::string programs = m_options.self.substr(0, m_options.self.rfind('/') + 1);
    // The whole run of the child counts as the first frame's time, so process start and the
    // loading of libraries are part of it.
    const auto firstFrame = [](const std::vector<std::string> &command) {
        const ChildProcess::Result result = ChildProcess::run(command);
        if (result.exitCode != 0)
            BenchFailure::fail(command.front() + " failed");
        return result.milliseconds;
    };
    // The positions are used below: times[0] is Tidora, times[1] the empty window and times[2] the
    // window with one line of text.
    const std::vector<std::vector<std::string>> contenders{{programs + "tidora_window_probe"},
                                                           {programs + "empty_window_probe"},
                                                           {programs + "empty_window_probe", "--text"}};
    std::vector<double> tidora, empty, oneLine, ratios, emptyRatios, textRatios;
    // Round 0 only brings the libraries and fonts into the cache.
    for (int r = 0; r <= quickRuns(); ++r) {
        std::vector<double> times(contenders.size());
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            const std::size_t which = (r + k) % contenders.size();
            times[which] = firstFrame(contenders[which]);
        }
        if (r == 0)
            continue;
        tidora.push_back(times[0]);
        empty.push_back(times[1]);
        oneLine.push_back(times[2]);
        ratios.push_back(times[0] / times[2]);
        emptyRatios.push_back(times[0] / times[1]);
        textRatios.push_back(times[2] / times[1]);
    }
    m_table.note("window: offscreen platform; medians of " + std::to_string(quickRuns()) + " runs");
    m_table.report("window: first frame, Tidora / one-line window", FigureTable::median(ratios),
                   firstFrameTarget, 2, "",
                   "Tidora " + fixed(FigureTable::median(tidora), 1) + " ms, one-line window " +
                       fixed(FigureTable::median(oneLine), 1) + " ms; the aim is 1.5");
    // For reference: Tidora and the one-line window against an empty window, which draws no text;
    // the second is what the fonts alone cost.
    m_table.setJudged(false);
    m_table.report("window: first frame, Tidora / empty Qt Widgets window", FigureTable::median(emptyRatios),
                   firstFrameTarget, 2, "", "empty window " + fixed(FigureTable::median(empty), 1) + " ms");
    m_table.report("window: first frame, one-line window / empty Qt Widgets window",
                   FigureTable::median(textRatios), firstFrameTarget, 2, "",
                   "the floor for any window with text");
    // Plain true is right here, unlike in ruleFigures, because run() judges everything after the
    // loop over the sizes.
    m_table.setJudged(true);

    const FolderGenerator generator(repaintFolderSize);
    const std::string output = m_root + "/repaints.txt";
    std::vector<double> perFrame, frames, lengths;
    for (int r = 0; r < m_options.runs; ++r) {
        const std::string folder = freshFolder(generator);
        if (ChildProcess::run({programs + "tidora_window_probe", "--repaints", folder}, output).exitCode != 0)
            BenchFailure::fail("the window's sort failed");
        removeFolder(folder);
        std::ifstream in(output);
        int painted = 0;
        double span = 0, milliseconds = 0;
        std::string status;
        in >> painted >> span >> milliseconds;
        std::getline(in >> std::ws, status);
        if (status != "Successfully sorted " + std::to_string(generator.plannedCount()) + " files!")
            BenchFailure::fail("the window's sort ended with \"" + status + "\"");
        // The rate from the run's first frame to its last, the results' frame: a frame every 16 ms
        // gives 1.
        perFrame.push_back(painted > 1 ? (painted - 1) / (span / frameMs) : 0);
        frames.push_back(painted);
        lengths.push_back(milliseconds);
    }
    // For example, 31 repaints over 480 ms are 30 intervals in a span of 30 frames, which gives
    // 1.00. Fewer than two repaints have no interval and count as 0. The count and the run's
    // length are shown beside the figure but not judged.
    m_table.report("window: preview card repaints per 16 ms, sort of N=" + std::to_string(repaintFolderSize),
                   FigureTable::median(perFrame), 1.0, 2, "",
                   fixed(FigureTable::median(frames), 0) + " repaints, run of " +
                       fixed(FigureTable::median(lengths), 1) + " ms");
}

void BenchSuite::crossDiskFigures()
{
    // The other file system is the tmpfs most machines mount at /dev/shm.
    const std::string other = "/dev/shm";
    // The device numbers tell whether the two folders lie on different file systems. On one file
    // system a move is a rename and copies no data, so there would be nothing to measure and the
    // figure is skipped.
    struct stat work;
    struct stat shared;
    if (stat(m_root.c_str(), &work) != 0 || stat(other.c_str(), &shared) != 0 ||
        work.st_dev == shared.st_dev) {
        m_table.skip("cross-disk moves", "no file system at /dev/shm other than the work folder's");
        return;
    }
    // Lies outside the root folder, so run() does not remove it and the last line of this method
    // has to.
    const std::string elsewhere = other + "/tidora-bench-" + std::to_string(getpid());
    removeFolder(elsewhere);
    if (mkdir(elsewhere.c_str(), 0755) != 0)
        BenchFailure::fromErrno("cannot create " + elsewhere);
    m_table.note(
        "cross-disk: from the work folder's disk onto the tmpfs at /dev/shm, Tidora's sort through a "
        "category folder linked there against mv -n; medians of " +
        std::to_string(m_options.runs) + " rounds");
    for (const CrossDiskFolder::Kind kind : {CrossDiskFolder::Kind::large, CrossDiskFolder::Kind::small}) {
        const CrossDiskFolder files(kind);
        // Made anew for each contender and removed after it, so both move into an empty folder;
        // mkdir fails if the folder is still there.
        const std::string destination = elsewhere + '/' + files.categoryFolder();
        std::vector<double> tidora, mv, ratios;
        // Overwritten in each round, so the space compared at the end is that of the last round,
        // not a median.
        std::array<std::int64_t, 2> sparseBytes{};
        for (int r = 0; r < m_options.runs; ++r) {
            std::array<double, 2> times{};
            for (int k = 0; k < 2; ++k) {
                // Even rounds run Tidora first, odd rounds mv; times and sparseBytes keep Tidora
                // at 0 and mv at 1 in either order.
                const bool byMv = (r + k) % 2 == 1;
                const std::string source = m_root + "/cross-" + std::to_string(++m_copies);
                files.write(source);
                if (mkdir(destination.c_str(), 0755) != 0)
                    BenchFailure::fromErrno("cannot create " + destination);
                if (byMv) {
                    // The star and the extension stand outside the quotes so that the shell
                    // expands them, while the two paths are quoted and arrive as $1 and $2. The
                    // time includes the start of sh.
                    const ChildProcess::Result result =
                        ChildProcess::run({"sh", "-c", "mv -n -t \"$2\" \"$1\"/*" + files.extension(), "sh",
                                           source, destination});
                    if (result.exitCode != 0)
                        BenchFailure::fail("mv across file systems failed");
                    times[1] = result.milliseconds;
                } else {
                    // Sorting moves files into a category folder inside the source, so a link of
                    // that name leads Tidora's moves onto the other file system without a special
                    // setting.
                    if (symlink(destination.c_str(), (source + '/' + files.categoryFolder()).c_str()) != 0)
                        BenchFailure::fromErrno("cannot link the category folder");
                    const TidoraRuns::Timing timing =
                        TidoraRuns::sort(QFile::decodeName(source.c_str()), false);
                    requireCount("Tidora's cross-disk sort", static_cast<std::size_t>(timing.files),
                                 files.fileCount());
                    times[0] = timing.milliseconds;
                }
                // Runs outside the timed part and has to come before the removal below, which
                // takes the moved files away. Its result is used as the space the sparse file
                // takes.
                sparseBytes.at(byMv ? 1 : 0) = files.check(destination);
                removeFolder(source);
                removeFolder(destination);
            }
            tidora.push_back(times[0]);
            mv.push_back(times[1]);
            ratios.push_back(times[0] / times[1]);
        }
        m_table.report("cross-disk move of " + files.describe() + ": Tidora / mv",
                       FigureTable::median(ratios), crossDiskTarget, 2, "",
                       "Tidora " + fixed(FigureTable::median(tidora), 1) + " ms, mv " +
                           fixed(FigureTable::median(mv), 1) + " ms, metadata kept");
        // Reported for the large files only. Were the holes written out on the way, the file would
        // take the full 1024 MiB; a ratio of 1.00 means that Tidora's copy takes as much as mv's.
        if (kind == CrossDiskFolder::Kind::large)
            m_table.report("cross-disk move: space the sparse file takes, Tidora / mv",
                           static_cast<double>(sparseBytes[0]) / static_cast<double>(sparseBytes[1]),
                           sparseTarget, 2, "",
                           "Tidora " + fixed(static_cast<double>(sparseBytes[0]) / (1 << 20), 1) +
                               " MiB, mv " + fixed(static_cast<double>(sparseBytes[1]) / (1 << 20), 1) +
                               " MiB of 1024 MiB");
    }
    removeFolder(elsewhere);
}

void BenchSuite::nestedFigure()
{
    const std::string rules = m_root + "/nested-rules.toml";
    // The unnamed stream is destroyed at the end of this statement, which writes the file out and
    // closes it before the first sort reads it.
    std::ofstream(rules) << NestedRuns::invoiceRules().toStdString();
    // A fresh folder for every sort.
    const Paired times = paired(m_options.runs, 1, [&](bool tidora) {
        const std::string folder = m_root + "/nested-" + std::to_string(++m_copies);
        NestedRuns::writeInvoices(folder, nestedFolderSize);
        double milliseconds = 0;
        if (tidora) {
            const TidoraRuns::Timing timing =
                TidoraRuns::sortByRules(QFile::decodeName(folder.c_str()), QFile::decodeName(rules.c_str()));
            requireCount("Tidora's sort by rules", static_cast<std::size_t>(timing.files), nestedFolderSize);
            milliseconds = timing.milliseconds;
        } else {
            const std::vector<NestedRuns::Move> moves = NestedRuns::invoiceMoves(folder);
            QElapsedTimer clock;
            clock.start();
            const int moved = NestedRuns::sort(folder, moves);
            milliseconds = millisecondsSince(clock);
            requireCount("The nested sort loop", static_cast<std::size_t>(moved), nestedFolderSize);
        }
        requireCount("A scan after the sort", LimitLoops::scan(folder).size(), 0);
        removeFolder(folder);
        return milliseconds;
    });
    std::remove(rules.c_str());
    reportPaired("N=" + std::to_string(nestedFolderSize) +
                     "  sort into Documents/Invoices/{modified:yyyy}/{modified:MM} / probe-and-rename loop",
                 times, nestedTarget, 2, "Tidora", "loop");
}

void BenchSuite::takenFigure()
{
    const std::string folder = m_root + "/photos";
    NestedRuns::writePhotos(folder, photoCount);
    const RuleSet::Loaded loaded = RuleSet::parse(NestedRuns::photoRules());
    if (!loaded.ruleSet)
        BenchFailure::fail("the photo rule has a problem");
    const QString path = QFile::decodeName(folder.c_str());
    const Paired times = paired(quickRuns(), 1, [&](bool tidora) {
        int count = 0;
        // Both sides report their count through the same variable, which lets one check cover
        // them: a photo that either side leaves out ends the bench.
        const double milliseconds = tidora ? RuleRuns::scan(path, loaded.ruleSet, count)
                                           : LimitLoops::readEach(folder, photoReadBytes, count);
        requireCount(tidora ? "Tidora's plan by the date taken" : "The read loop",
                     static_cast<std::size_t>(count), photoCount);
        return milliseconds;
    });
    removeFolder(folder);
    reportPaired("N=" + std::to_string(photoCount) +
                     "  plan by {taken} from EXIF / readdir+fstatat+read(64 KiB) loop",
                 times, takenTarget, 2, "Tidora", "loop");
}

void BenchSuite::subfolderFigures()
{
    const int files = SubfolderRuns::folderCount * SubfolderRuns::filesPerFolder;
    const std::string tree = m_root + "/tree";
    SubfolderRuns::writeTree(tree);
    const QString path = QFile::decodeName(tree.c_str());
    // Three contenders a round, in an order that turns from round to round; the first round warms
    // the caches.
    std::array<std::vector<double>, 3> times;
    std::vector<double> toWalk, toFind;
    for (int r = 0; r <= quickRuns(); ++r) {
        std::array<double, 3> round{};
        for (int k = 0; k < 3; ++k) {
            // 0 is Tidora, 1 the walk and 2 find; round 1 runs 1, 2, 0. The three are rotated here
            // because paired() takes two contenders and alternate() four.
            const int which = (r + k) % 3;
            int planned = 0;
            std::vector<SubfolderRuns::File> walked;
            if (which == 0) {
                round[0] = SubfolderRuns::scan(path, planned);
                requireCount("Tidora's scan of the tree", static_cast<std::size_t>(planned), files);
            } else if (which == 1) {
                round[1] = SubfolderRuns::walk(tree, walked);
                requireCount("The walk", walked.size(), files);
            } else {
                const ChildProcess::Result found =
                    ChildProcess::run({"find", tree, "-type", "f", "-printf", "%s\\n"});
                if (found.exitCode != 0)
                    BenchFailure::fail("find failed");
                round[2] = found.milliseconds;
            }
        }
        if (r == 0)
            continue;
        for (std::size_t k = 0; k < 3; ++k)
            times.at(k).push_back(round.at(k));
        toWalk.push_back(round[0] / round[1]);
        toFind.push_back(round[0] / round[2]);
    }
    removeFolder(tree);
    // From here on this string hides the method label(), which needs a FolderGenerator, and there
    // is none for the tree.
    const std::string label = "N=" + std::to_string(files) + " in " +
                              std::to_string(SubfolderRuns::folderCount) +
                              " folders, 4 levels  scan and plan into subfolders";
    m_table.report(label + ": Tidora / openat+getdents64+fstatat walk", FigureTable::median(toWalk),
                   subfolderScanTarget, 2, "",
                   "Tidora " + fixed(FigureTable::median(times[0]), 1) + " ms, walk " +
                       fixed(FigureTable::median(times[1]), 1) + " ms, find " +
                       fixed(FigureTable::median(times[2]), 1) + " ms");
    m_table.report(label + ": Tidora / find -type f -printf %s", FigureTable::median(toFind),
                   alternativeTarget, 2, "", "");

    // A fresh tree for every sort.
    const Paired sorted = paired(m_options.runs, 1, [&](bool tidora) {
        const std::string folder = m_root + "/tree-" + std::to_string(++m_copies);
        SubfolderRuns::writeTree(folder);
        int moved = 0;
        double milliseconds = 0;
        if (tidora) {
            milliseconds = SubfolderRuns::sort(QFile::decodeName(folder.c_str()), moved);
        } else {
            std::vector<SubfolderRuns::File> walked;
            // The walk gives the sort loop its list and its own time is dropped, so the figure is
            // what sortLoop returns.
            SubfolderRuns::walk(folder, walked);
            milliseconds = SubfolderRuns::sortLoop(folder, walked, moved);
        }
        requireCount(tidora ? "Tidora's sort of the tree" : "The sort loop", static_cast<std::size_t>(moved),
                     files);
        removeFolder(folder);
        return milliseconds;
    });
    reportPaired("N=" + std::to_string(files) + " in " + std::to_string(SubfolderRuns::folderCount) +
                     " folders, 4 levels  sort into subfolders, flattened / probe-and-rename loop",
                 sorted, subfolderSortTarget, 2, "Tidora", "loop");
}
