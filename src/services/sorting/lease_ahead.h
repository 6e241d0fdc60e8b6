#pragma once

#include "models/file_identity.h"
#include "models/file_move_operation.h"
#include "services/sorting/in_use_guard.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <atomic>
#include <chrono>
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
// waits for the move, never in vain. The leases are taken over in the plan's order, each once.
// A lease waits for its move a fraction of a second at most: one that waits longer (behind a long
// copy to another disk, say) is let go, and the mover then asks for it afresh at its turn.
class LeaseAhead
{
public:
    struct Lease
    {
        QByteArray name;
        int fd = -1; // holds the lease; -1 when nothing is held
        InUseGuard::Verdict verdict = InUseGuard::Verdict::unchecked;
        qint64 changedNs = 0;
        FileIdentity identity; // of the file held; zero when nothing is held
    };
    // Opens one file of the folder and asks for its lease; called on the leasing thread only.
    using Take = std::function<Lease(const QByteArray &name)>;

    // How long a lease may wait for its move, unless told otherwise.
    static constexpr std::chrono::milliseconds longestWait{100};

    LeaseAhead(QList<FileMoveOperation> plan, Take take, std::chrono::milliseconds longest = longestWait);
    // Stops the leasing thread and lets go of every lease not taken over.
    ~LeaseAhead();
    LeaseAhead(const LeaseAhead &) = delete;
    LeaseAhead &operator=(const LeaseAhead &) = delete;

    // The lease of the next file named `name`, once it is ready, held until giveBack(). Those of the
    // files before it, which were not asked for (they were found missing, say), are let go. Nothing
    // when no file ahead has that name, or when its lease waited too long and was let go.
    std::optional<Lease> takeOver(const QByteArray &name);
    // Lets go of the lease taken over last; its descriptor is closed on the leasing thread.
    void giveBack();

private:
    static constexpr std::size_t depth = 64;
    // How long the movers wait for more leases once they have caught up with them.
    static constexpr std::chrono::milliseconds catchUp{2};
    static constexpr std::size_t nobody = std::numeric_limits<std::size_t>::max();

    enum class State
    {
        empty,
        ready,     // made, waiting to be taken over
        taken,     // held by the movers
        givenBack, // to be closed by the leasing thread
        expired,   // waited too long: let go by the leasing thread before it was taken over
    };
    struct Slot
    {
        Lease lease;
        std::chrono::steady_clock::time_point made;
        std::atomic<State> state{State::empty};
    };

    void run(const std::stop_token &stop);
    // On the leasing thread: closes what was given back, and lets go of leases made too long ago.
    void settle();
    // Waits until `counter` reaches `value`, or `timeout` has passed, saying so in `waitsFor` so that
    // its writer wakes it.
    void waitFor(std::atomic<std::size_t> &waitsFor, const std::atomic<std::size_t> &counter,
                 std::size_t value, const std::stop_token &stop, std::chrono::milliseconds timeout);
    void wake(const std::atomic<std::size_t> &waitsFor, std::size_t reached);
    // The movers are done with the slot m_next stands after.
    void passOn(Slot &slot);

    QList<FileMoveOperation> m_plan;
    Take m_take;
    std::chrono::milliseconds m_longest;
    std::array<Slot, depth> m_ring;
    std::size_t m_next = 0;              // the first lease not taken over; the movers' own
    std::atomic<std::size_t> m_taken{0}; // the leases before it are given back
    std::atomic<std::size_t> m_ready{0}; // leases made
    std::atomic<std::size_t> m_leaserWaitsFor{nobody};
    std::atomic<std::size_t> m_moverWaitsFor{nobody};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::jthread m_thread; // last: it starts once everything above is ready
};
