#include "child_script.h"

#include <QFile>
#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

// Spawned and waited for without Qt: the hooks that run scripts run on a sort's worker thread, where
// a QProcess has no event loop to live in.
void ChildScript::run(const QString &folder, const QString &script)
{
    const QByteArray command = "cd '" + QFile::encodeName(folder) + "' && " + script.toUtf8();
    const char *arguments[] = {"sh", "-c", command.constData(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char **>(arguments), environ) != 0)
        qFatal("cannot start the child `%s`", qPrintable(script));
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        qFatal("the child `%s` did not end within 30 s", qPrintable(script));
    }
    if (ended < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("the child `%s` failed", qPrintable(script));
}
