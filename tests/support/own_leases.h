#pragma once

#include <QByteArrayList>
#include <QList>

// This process's leases, as the kernel's list of locks (/proc/locks) shows them.
class OwnLeases
{
public:
    // The list's lines that are this process's leases; empty when the list cannot be read.
    static QByteArrayList lines();
    // How many leases this process holds; -1 when the list cannot be read.
    static int count();
    // The inode numbers of the files they are on.
    static QList<quint64> inodes();
    // True once a writer waits for one of them to be let go, within `timeoutMs`.
    static bool waitForBreaking(int timeoutMs = 10000);
};
