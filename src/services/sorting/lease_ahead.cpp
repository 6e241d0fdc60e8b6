#include "services/sorting/lease_ahead.h"

#include "services/files/file_name_codec.h"

#include <algorithm>
#include <unistd.h>

namespace {

void letGo(LeaseAhead::Lease &lease)
{
    if (lease.fd >= 0)
        close(lease.fd);
    lease.fd = -1;
}

} // namespace

LeaseAhead::LeaseAhead(QList<FileMoveOperation> plan, Take take, std::chrono::milliseconds longest)
    : m_plan(std::move(plan))
    , m_take(std::move(take))
    , m_longest(longest)
    , m_thread([this](const std::stop_token &stop) { run(stop); })
{}

LeaseAhead::~LeaseAhead()
{
    m_thread.request_stop();
    {
        const std::lock_guard lock(m_mutex);
        m_changed.notify_all();
    }
    m_thread.join();
    for (Slot &slot : m_ring)
        letGo(slot.lease);
}

void LeaseAhead::run(const std::stop_token &stop)
{
    const auto count = static_cast<std::size_t>(m_plan.size());
    std::size_t i = 0;
    while (!stop.stop_requested()) {
        // Room for one more while the lease `depth` files back has been passed on.
        if (i < count && i < m_taken.load() + depth) {
            Slot &slot = m_ring.at(i % depth);
            letGo(slot.lease);
            const FileMoveOperation &entry = m_plan.at(static_cast<qsizetype>(i));
            // A download under way is never moved, so never opened either; a link holds no data
            // of its own to lease, and its move never asks for one.
            slot.lease = entry.isPartialDownload() || entry.link()
                             ? Lease{}
                             : m_take(FileNameCodec::encode(entry.fileName()));
            slot.made = std::chrono::steady_clock::now();
            slot.state.store(State::ready);
            m_ready.store(++i);
            wake(m_moverWaitsFor, i);
            // Where leasing is the slower side (an on-access scanner, a slow disk), this thread
            // never waits: what was given back is closed, and what waited too long let go, here.
            settle();
            continue;
        }
        // Waiting until half the ring is free wakes this thread once per half ring, not once per
        // move; once every lease is made, it only looks after those still held. Looking a few
        // times per longest wait lets a lease wait little more than that.
        waitFor(m_leaserWaitsFor, m_taken, i < count ? i - depth / 2 : nobody, stop, m_longest / 4);
        settle();
    }
}

void LeaseAhead::settle()
{
    const auto tooOld = std::chrono::steady_clock::now() - m_longest;
    for (Slot &slot : m_ring) {
        State state = slot.state.load();
        if (state == State::givenBack) {
            letGo(slot.lease);
            slot.state.store(State::empty);
        } else if (state == State::ready && slot.made < tooOld &&
                   slot.state.compare_exchange_strong(state, State::expired)) {
            // The movers are held up (a long copy, a slow disk): a writer of this file would wait
            // for them all that time.
            letGo(slot.lease);
        }
    }
}

std::optional<LeaseAhead::Lease> LeaseAhead::takeOver(const QByteArray &name)
{
    const auto count = static_cast<std::size_t>(m_plan.size());
    while (m_next < count) {
        const std::size_t i = m_next++;
        // Caught up with the leases: waiting for half a ring of them, not for the next one alone,
        // keeps the two threads from waking each other at every file; waiting no more than a
        // moment keeps a lease from waiting long for its move where each one is slow to come.
        while (m_ready.load() <= i)
            waitFor(m_moverWaitsFor, m_ready, std::min(i + depth / 2, count), {}, catchUp);
        Slot &slot = m_ring.at(i % depth);
        State ready = State::ready;
        const bool held = slot.state.compare_exchange_strong(ready, State::taken);
        // The name stays as it is until the slot is passed on; only a lease let go loses its file.
        if (slot.lease.name != name) {
            passOn(slot);
            continue;
        }
        if (held && slot.lease.fd >= 0)
            return slot.lease;
        std::optional<Lease> lease;
        if (held)
            lease = slot.lease; // a verdict without a file held: in use, or not to be told
        passOn(slot);
        return lease;
    }
    return std::nullopt;
}

void LeaseAhead::giveBack()
{
    passOn(m_ring.at((m_next - 1) % depth));
}

void LeaseAhead::passOn(Slot &slot)
{
    if (slot.state.load() == State::taken)
        slot.state.store(State::givenBack);
    m_taken.store(m_next);
    wake(m_leaserWaitsFor, m_next);
}

void LeaseAhead::waitFor(std::atomic<std::size_t> &waitsFor, const std::atomic<std::size_t> &counter,
                         std::size_t value, const std::stop_token &stop, std::chrono::milliseconds timeout)
{
    // The waiter says what it waits for before it looks at the counter, the writer moves the counter
    // before it looks at what is waited for: one of the two always sees the other.
    std::unique_lock lock(m_mutex);
    waitsFor.store(value);
    m_changed.wait_for(lock, timeout, [&] { return counter.load() >= value || stop.stop_requested(); });
    waitsFor.store(nobody);
}

void LeaseAhead::wake(const std::atomic<std::size_t> &waitsFor, std::size_t reached)
{
    if (reached < waitsFor.load())
        return;
    const std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}
