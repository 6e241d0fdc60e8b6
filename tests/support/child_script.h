#pragma once

#include <QString>

// Another program at work in a folder: a shell script run there in a process of its own, to its end,
// from any thread.
// A script that fails or runs for more than 30 s ends the test program.
class ChildScript
{
public:
    static void run(const QString &folder, const QString &script);
};
