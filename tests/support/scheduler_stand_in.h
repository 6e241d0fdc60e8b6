#pragma once

#include "temp_folder.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// Stand-ins for systemctl and launchctl, first on PATH for as long as this lives: each records its
// arguments and answers as told, so that tests drive the real commands' code without a scheduler.
class SchedulerStandIn
{
public:
    SchedulerStandIn();
    ~SchedulerStandIn();
    SchedulerStandIn(const SchedulerStandIn &) = delete;
    SchedulerStandIn &operator=(const SchedulerStandIn &) = delete;

    // Every call so far, oldest first: the program's name, then its arguments.
    QList<QStringList> calls() const;
    void clearCalls();
    // From now on every command fails as where no user manager runs.
    void setUnreachable(bool unreachable);
    // What `systemctl show` prints from now on.
    void setShowOutput(const QByteArray &output);
    // A folder holding this stand-in only, for a PATH on which no scheduler is found.
    QString binFolder() const { return m_folder.filePath(QStringLiteral("bin")); }

private:
    TempFolder m_folder;
    QByteArray m_savedPath;
};
