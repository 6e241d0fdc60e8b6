#pragma once

#include <QByteArray>
#include <QString>

// Lets a test program mount file systems of its own: it moves into a mount namespace of its own,
// so that its mounts are seen by no other process and vanish when it ends. Only where the machine
// permits it: as root, or as another user through a user namespace.
class MountNamespace
{
public:
    // Call at the top of main, before any thread starts. False where not permitted.
    static bool enter();
    static bool entered();
    // Why enter() failed, for the message of a skipped test.
    static QString unavailableReason();
};
