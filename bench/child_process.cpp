/*
 * Starts a program with posix_spawnp, waits for its end and measures the whole span on one clock;
 * a separate lookup walks the PATH to tell whether an executable of a given name is there.
 */
#include "child_process.h"

#include <QElapsedTimer>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

ChildProcess::Result ChildProcess::run(const std::vector<std::string> &arguments, const std::string &output)
{
    // The pointers lead into the caller's strings, so those must outlive the spawn; the first one
    // names the program.
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);

    Result result;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn returns the untouched result: exit code -1 and 0 ms.
    if (error != 0)
        return result;
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so EINTR waits again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

bool ChildProcess::available(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    // For "/a:/b", of size 5, `from` goes 0, 3, 6, and 6 ends the loop.
    while (from <= folders.size()) {
        std::size_t colon = folders.find(':', from);
        if (colon == std::string::npos)
            colon = folders.size();
        const std::string candidate = folders.substr(from, colon - from) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        from = colon + 1;
    }
    return false;
}
