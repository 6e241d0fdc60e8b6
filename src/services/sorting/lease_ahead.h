#pragma once

#include "models/file_move_operation.h"
#include "services/sorting/in_use_guard.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

// Opens the files of a plan and takes their leases on a thread of its own, a few dozen files ahead
// of their moves, so that this work overlaps the renames instead of adding to them. A file is held
// from a moment before its move until its mover lets go of it; a writer that opens it meanwhile
// waits a little longer, never in vain. The leases are taken over in the plan's order, each once.
class LeaseAhead
{
public:
    struct Lease
    {
        QByteArray name;
        int fd = -1; // holds the lease; -1 when nothing is held
        InUseGuard::Verdict verdict = InUseGuard::Verdict::unchecked;
        qint64 changedNs = 0;
    };
    // Opens one file of the folder and asks for its lease; called on the leasing thread only.
    using Take = std::function<Lease(const QByteArray &name)>;

    LeaseAhead(QList<FileMoveOperation> plan, Take take);
    // Stops the leasing thread and lets go of every lease not taken over.
    ~LeaseAhead();
    LeaseAhead(const LeaseAhead &) = delete;
    LeaseAhead &operator=(const LeaseAhead &) = delete;

    // The lease of the next file named `name`, once it is ready, held until giveBack(). Those of the
    // files before it, which were not asked for (they were found missing, say), are let go. Nothing
    // when no file ahead has that name: every lease made ahead has been let go then.
    std::optional<Lease> takeOver(const QByteArray &name);
    // Lets go of the lease taken over last; its descriptor is closed on the leasing thread.
    void giveBack();

private:
    static constexpr std::size_t depth = 64;
    static constexpr std::size_t nobody = std::numeric_limits<std::size_t>::max();

    void run(const std::stop_token &stop);
    // Waits until `counter` reaches `value`, saying so in `waitsFor` so that its writer wakes it.
    void waitFor(std::atomic<std::size_t> &waitsFor, const std::atomic<std::size_t> &counter,
                 std::size_t value, const std::stop_token &stop);
    void wake(const std::atomic<std::size_t> &waitsFor, std::size_t reached);

    QList<FileMoveOperation> m_plan;
    Take m_take;
    std::array<Lease, depth> m_ring;
    std::size_t m_next = 0;              // the first lease not taken over; the movers' own
    std::atomic<std::size_t> m_taken{0}; // the leases before it are given back
    std::atomic<std::size_t> m_ready{0}; // leases made
    std::atomic<std::size_t> m_leaserWaitsFor{nobody};
    std::atomic<std::size_t> m_moverWaitsFor{nobody};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::jthread m_thread; // last: it starts once everything above is ready
};
