/*
 * Measures `tidora watch` from outside, as processes of its own, and reports how soon it moves a
 * new file, what it costs while idle, and how many runs a burst causes. run() finds out first
 * whether strace and private mounts can be had, and latencyAndIdle() relies on both answers. The
 * watches are observed through the folders they sort, /proc, strace and their standard output. The
 * folders are created under the root and must not exist yet.
 */
#include "watch_figures.h"

#include "bench_failure.h"
#include "child_process.h"
#include "figure_table.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int arrivingFiles = 200;
constexpr double latencyTargetMs = 2500;
constexpr double idleCpuTargetSeconds = 0.1;
constexpr double idleCallsTarget = 0;
constexpr int burstFiles = 10000;
constexpr double burstRunsTarget = 5;

using namespace std::chrono_literals;

// A program started without waiting for it; standard output to `output`.
pid_t start(const std::vector<std::string> &arguments, const std::string &output)
{
    std::vector<char *> argv;
    // posix_spawnp wants pointers to non-const characters. They point into `arguments`, which
    // outlives the call, and the list must end with a null.
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is opened in the child alone, so the benchmark's own output stays where it is.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    // Returns the error number itself and does not report through errno; the program is looked up
    // in PATH.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        BenchFailure::fail("cannot start " + arguments.front());
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGINT);
    int status = 0;
    // Waits until the process has ended, again after an interrupted wait, so that what it writes
    // on its way out is there when stop() returns.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

void makeFolder(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) != 0)
        BenchFailure::fromErrno("cannot create " + path);
}

void writeFile(const std::string &path, std::size_t bytes)
{
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    const std::string content(bytes, 'x');
    if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        BenchFailure::fromErrno("cannot write " + path);
    close(fd);
}

// User and system time of the whole process, every thread, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program's name in parentheses may hold spaces or parentheses itself, so the split starts
    // after the last one. Skipping ") " leaves the third field first. The process must still
    // exist.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Counts from 3 to match the numbering of proc's fields: 14 is user time and 15 system time.
    // With 100 ticks a second, 250 and 50 ticks make 3 seconds.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14)
            ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long long stdoutLines(const std::string &path)
{
    std::ifstream in(path);
    long long lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

// The calls of strace's summary, from its total line: "100.00 0.004182 9 456 total", with the
// errors' count before the name where there were any. A summary without a total counted none.
long long totalCalls(const std::string &summary)
{
    std::ifstream in(summary);
    for (std::string line; std::getline(in, line);) {
        std::istringstream stream(line);
        std::vector<std::string> words;
        for (std::string word; stream >> word;)
            words.push_back(word);
        // The calls are the fourth word with or without an errors column, which comes after them:
        // the line above gives 456 either way.
        if (words.size() >= 5 && words.back() == "total")
            return std::stoll(words[3]);
    }
    return 0;
}

template <typename Condition> bool waitFor(Condition condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The pause limits how finely a latency is seen: a move is noticed up to about 2 ms late.
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

WatchFigures::WatchFigures(FigureTable &table, std::string root, int idleSeconds)
    : m_table(table)
    , m_root(std::move(root))
    , m_idleSeconds(idleSeconds)
{}

void WatchFigures::run()
{
    if (!ChildProcess::available("strace")) {
        m_table.skip("watch", "strace is not installed");
        return;
    }
    // Tries it out on a command that does nothing, as making a mount namespace needs rights the
    // user may lack; the idle watch then runs in the ordinary one.
    m_privateMounts =
        ChildProcess::run({"unshare", "--mount", "--propagation", "private", "true"}).exitCode == 0;
    m_table.note("watch: tidora watch as a process of its own; " + std::to_string(arrivingFiles) +
                 " files arriving one by one, " + std::to_string(m_idleSeconds) + " s idle" +
                 (m_privateMounts ? " in a mount namespace of its own" : "") + ", a burst of " +
                 std::to_string(burstFiles) + " files copied in");
    latencyAndIdle();
    burst();
}

void WatchFigures::latencyAndIdle()
{
    const std::string arriving = m_root + "/watch-arriving";
    const std::string idle = m_root + "/watch-idle";
    makeFolder(arriving);
    makeFolder(idle);
    const pid_t watching = start({TIDORA_PROGRAM, "watch", arriving}, m_root + "/watch-arriving.out");
    // The watch looks again at its folder whenever the system's mounts change (a card taken out);
    // on a machine where other programs mount and unmount all the time, the idle one is measured in
    // a mount namespace of its own, which their mounts do not reach.
    const std::vector<std::string> idleCommand =
        m_privateMounts
            ? std::vector<std::string>{"unshare", "--mount", "--propagation", "private", TIDORA_PROGRAM,
                                       "watch",   idle}
            : std::vector<std::string>{TIDORA_PROGRAM, "watch", idle};
    // unshare replaces itself with the program it is given, so this is the watch's own process
    // number in both cases, as strace and cpuSeconds() need.
    const pid_t waiting = start(idleCommand, m_root + "/watch-idle.out");
    // Both have looked at their folder once, settled and gone idle.
    std::this_thread::sleep_for(5s);
    const std::string summary = m_root + "/strace-watch-idle.txt";
    // Attaches to the running watch, so the calls of its start are not counted; -f takes in its
    // threads, and -c writes one summary at the end.
    const pid_t tracing =
        start({"strace", "-c", "-f", "-o", summary, "-p", std::to_string(waiting)}, "/dev/null");
    // What being attached to costs is strace's, not the watch's.
    std::this_thread::sleep_for(1s);
    // Subtracted later, which leaves out the CPU time of starting, settling and being attached to.
    const double cpuBefore = cpuSeconds(waiting);
    QElapsedTimer idleClock;
    idleClock.start();

    std::vector<double> latencies;
    // A file is written once the one before has been moved, so each latency is that of a single
    // arrival. The idle watch is being measured all the while.
    for (int i = 0; i < arrivingFiles; ++i) {
        const std::string name = "arrived " + std::to_string(i) + ".txt";
        writeFile(arriving + '/' + name, 4096);
        // Started after writeFile() has closed the file, so the time of writing is not in it.
        QElapsedTimer clock;
        clock.start();
        if (!waitFor([&] { return exists(arriving + "/Documents/" + name); }, 30s))
            BenchFailure::fail("the watch did not move " + name + " within 30 s");
        latencies.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    stop(watching);
    // The arrivals use up part of the idle time: with 60 s asked for and 45 s gone, 15 s are left
    // to sleep. If they took longer, there is no sleep.
    const qint64 left = m_idleSeconds * 1000LL - idleClock.elapsed();
    if (left > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(left));
    // Read before the watch is stopped, while its entry in /proc exists.
    const double idleCpu = cpuSeconds(waiting) - cpuBefore;
    // strace goes first: it detaches and writes its summary, and the calls the watch makes while
    // shutting down are not counted as idle ones.
    stop(tracing);
    stop(waiting);

    m_table.report("watch: a file's close to its move, median of " + std::to_string(arrivingFiles),
                   FigureTable::median(latencies), latencyTargetMs, 0, " ms",
                   "slowest " + fixed(*std::max_element(latencies.begin(), latencies.end()), 0) + " ms");
    m_table.report("watch: CPU time idle for " + std::to_string(m_idleSeconds) + " s", idleCpu,
                   idleCpuTargetSeconds, 3, " s", "user and system, every thread");
    m_table.report("watch: system calls while idle (strace -c -f)", static_cast<double>(totalCalls(summary)),
                   idleCallsTarget, 0, "", "none means no periodic wake-up");
}

void WatchFigures::burst()
{
    const std::string staging = m_root + "/watch-burst-source";
    const std::string folder = m_root + "/watch-burst";
    makeFolder(staging);
    makeFolder(folder);
    // Even numbers become .pdf and odd ones .jpg. The files are made outside the watched folder,
    // so the copy alone is what the watch sees arrive.
    for (int i = 0; i < burstFiles; ++i)
        writeFile(staging + "/burst " + std::to_string(i) + (i % 2 ? ".jpg" : ".pdf"), 1024);
    const std::string output = m_root + "/watch-burst.out";
    const pid_t watching = start({TIDORA_PROGRAM, "watch", folder}, output);
    std::this_thread::sleep_for(5s);
    QElapsedTimer clock;
    clock.start();
    // "/." copies the contents and not the folder itself. The clock is already running, so the
    // copy is part of the time.
    if (ChildProcess::run({"cp", "-r", staging + "/.", folder}).exitCode != 0)
        BenchFailure::fail("cp of the burst failed");
    const auto sorted = [&] {
        // 10,000 - 1 = 9999 is odd, hence .jpg and Pictures; burst 0 is even, hence .pdf and
        // Documents. An odd burstFiles would need another extension here.
        const std::string last = "burst " + std::to_string(burstFiles - 1) + ".jpg";
        return exists(folder + "/Pictures/" + last) && exists(folder + "/Documents/burst 0.pdf");
    };
    if (!waitFor(sorted, 120s))
        BenchFailure::fail("the watch did not sort the burst within two minutes");
    const double allMoved = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // Runs that come late would count too.
    std::this_thread::sleep_for(5s);
    // Ended before its output is read, so that the file is complete.
    stop(watching);
    // Each line the watch printed is counted as one run.
    m_table.report("watch: runs for a burst of " + std::to_string(burstFiles) + " files copied in",
                   static_cast<double>(stdoutLines(output)), burstRunsTarget, 0, "",
                   "all moved " + fixed(allMoved / 1000, 1) + " s after the copy began");
}
