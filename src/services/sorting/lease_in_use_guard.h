#pragma once

#include "services/sorting/in_use_guard.h"

// The guard of Linux: a read lease, which the kernel grants only while no process has the file
// open for writing, and which makes a process that opens it for writing meanwhile wait until it
// is let go. Elsewhere it checks nothing.
class LeaseInUseGuard : public InUseGuard
{
public:
    LeaseInUseGuard() = default;
    ~LeaseInUseGuard() override;
    LeaseInUseGuard(const LeaseInUseGuard &) = delete;
    LeaseInUseGuard &operator=(const LeaseInUseGuard &) = delete;

    Verdict hold(const OpenFolder &folder, const QByteArray &name) override;
    bool writerWaiting() override;
    qint64 changedNs() const override { return m_changedNs; }
    void release() override;

private:
    // Notes the file's change time afresh when it is.
    bool sharedWithOtherMachines(int fd);

    int m_fd = -1;
    qint64 m_changedNs = 0;
};
