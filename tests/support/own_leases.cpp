/*
 * Reads /proc/locks afresh on each call and keeps the lines that are leases of this process.
 * count(), inodes() and waitForBreaking() all build on lines().
 */
#include "own_leases.h"

#include <QFile>
#include <QTest>
#include <algorithm>
#include <unistd.h>

QByteArrayList OwnLeases::lines()
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return {};
    // The spaces keep process 42 from matching 4242.
    const QByteArray pid = ' ' + QByteArray::number(getpid()) + ' ';
    QByteArrayList leases;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        if (line.contains(" LEASE ") && line.contains(pid))
            leases.append(line);
    }
    return leases;
}

int OwnLeases::count()
{
    // lines() is empty both without leases and without the list, so the file's existence tells 0
    // from -1.
    return QFile::exists(QStringLiteral("/proc/locks")) ? static_cast<int>(lines().size()) : -1;
}

QList<quint64> OwnLeases::inodes()
{
    // "1: LEASE  ACTIVE    READ 4242 fe:00:1234567 0 EOF": the file is device major:minor:inode.
    QList<quint64> numbers;
    for (const QByteArray &line : lines()) {
        // simplified() folds the padding into single spaces, which puts the file at index 5.
        const QByteArrayList fields = line.simplified().split(' ');
        if (fields.size() > 5)
            numbers.append(fields.at(5).mid(fields.at(5).lastIndexOf(':') + 1).toULongLong());
    }
    return numbers;
}

bool OwnLeases::waitForBreaking(int timeoutMs)
{
    // qWaitFor handles events between its polls, so the test's event loop keeps running meanwhile.
    return QTest::qWaitFor(
        [] {
            const QByteArrayList leases = lines();
            return std::any_of(leases.begin(), leases.end(),
                               [](const QByteArray &line) { return line.contains("BREAKING"); });
        },
        timeoutMs);
}
