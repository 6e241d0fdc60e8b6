/*
 * Runs a program under strace and counts its system calls thread by thread. of() has strace write
 * one record per thread, turns each into counts and deletes it; total() and busiest() then work on
 * that list.
 */
#include "system_call_count.h"

#include "bench_failure.h"
#include "child_process.h"

#include <QDir>
#include <algorithm>
#include <fstream>

namespace {

SystemCallCount::Thread read(const std::string &path)
{
    SystemCallCount::Thread thread;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // "+++ exited" and "--- SIGxxx" lines are events, not calls.
        const std::size_t open = line.find('(');
        // Each record holds one thread, so its lines carry no process number and the text before
        // the parenthesis is the call's name: "renameat2(..." adds one call and one rename.
        if (open == std::string::npos || line.starts_with("+++") || line.starts_with("---"))
            continue;
        const std::string name = line.substr(0, open);
        ++thread.calls;
        if (name == "rename" || name == "renameat" || name == "renameat2")
            ++thread.renames;
        else if (name == "getdents64")
            ++thread.listings;
    }
    return thread;
}

} // namespace

std::vector<SystemCallCount::Thread> SystemCallCount::of(const std::vector<std::string> &arguments,
                                                         const std::string &prefix)
{
    std::vector<std::string> command{"strace", "-f", "-ff", "-qq", "-o", prefix};
    command.insert(command.end(), arguments.begin(), arguments.end());
    if (ChildProcess::run(command).exitCode != 0)
        BenchFailure::fail("strace of " + arguments.front() + " failed");
    const QFileInfo named(QString::fromStdString(prefix));
    const QDir folder = named.absoluteDir();
    std::vector<Thread> threads;
    // strace ends each name with the thread's number. Files left under the same prefix would be
    // counted too, so it must be unused.
    for (const QString &file : folder.entryList({named.fileName() + QStringLiteral(".*")}, QDir::Files)) {
        threads.push_back(read(folder.filePath(file).toStdString()));
        QFile::remove(folder.filePath(file));
    }
    if (threads.empty())
        BenchFailure::fail("strace recorded nothing under " + prefix);
    return threads;
}

long long SystemCallCount::total(const std::vector<Thread> &threads)
{
    long long calls = 0;
    for (const Thread &thread : threads)
        calls += thread.calls;
    return calls;
}

SystemCallCount::Thread SystemCallCount::busiest(const std::vector<Thread> &threads, long long Thread::*count)
{
    // Of equal threads the first is taken; an empty list gives end(), which must not be
    // dereferenced.
    const auto found =
        std::max_element(threads.begin(), threads.end(),
                         [&](const Thread &a, const Thread &b) { return a.*count < b.*count; });
    return found == threads.end() ? Thread{} : *found;
}
