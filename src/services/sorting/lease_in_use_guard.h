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
    void release() override;

private:
    int m_fd = -1;
};
