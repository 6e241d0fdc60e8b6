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
    // True for network and FUSE file systems, which other machines may write to unseen here.
    bool sharedWithOtherMachines(const OpenFolder &folder);

    int m_fd = -1;
    int m_sharedFolder = -1; // the folder last asked about, by descriptor
    bool m_shared = false;
    qint64 m_changedNs = 0;
};
