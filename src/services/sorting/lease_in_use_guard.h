#pragma once

#include "services/sorting/in_use_guard.h"
#include "services/sorting/lease_ahead.h"

#include <chrono>
#include <memory>

// The guard of Linux: a read lease, which the kernel grants only while no process has the file
// open for writing, and which makes a process that opens it for writing meanwhile wait until it
// is let go. Elsewhere it checks nothing.
class LeaseInUseGuard : public InUseGuard
{
public:
    // A file is held ahead of its move for `aheadAtMost` at the most.
    explicit LeaseInUseGuard(std::chrono::milliseconds aheadAtMost = LeaseAhead::longestWait)
        : m_aheadAtMost(aheadAtMost)
    {}
    ~LeaseInUseGuard() override;
    LeaseInUseGuard(const LeaseInUseGuard &) = delete;
    LeaseInUseGuard &operator=(const LeaseInUseGuard &) = delete;

    // Takes the plan's leases ahead of their moves, on a thread of its own.
    void expect(const OpenFolder &folder, const QList<FileMoveOperation> &plan) override;
    void forget() override;
    Verdict hold(const OpenFolder &folder, const QByteArray &name) override;
    bool writerWaiting() override;
    qint64 changedNs() const override { return m_changedNs; }
    FileIdentity heldIdentity() const override { return m_identity; }
    void release() override;

    // What a folder's file system is, as far as holding its files goes.
    struct Place
    {
        bool shared = false;      // network and FUSE ones, which other machines may write to unseen
        bool keepsNumbers = true; // a file keeps its inode number for as long as it is held
    };

private:
    Place placeOf(const OpenFolder &folder);

    std::chrono::milliseconds m_aheadAtMost;
    std::unique_ptr<LeaseAhead> m_ahead;
    int m_aheadFolder = -1; // the folder of the files leased ahead, by descriptor
    int m_fd = -1;
    bool m_heldAhead = false; // m_fd is the ahead leases', closed by them
    int m_placeFolder = -1;   // the folder last asked about, by descriptor
    Place m_place;
    qint64 m_changedNs = 0;
    FileIdentity m_identity;
};
