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

LeaseAhead::LeaseAhead(QList<FileMoveOperation> plan, Take take)
    : m_plan(std::move(plan))
    , m_take(std::move(take))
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
    for (Lease &lease : m_ring)
        letGo(lease);
}

void LeaseAhead::run(const std::stop_token &stop)
{
    const auto count = static_cast<std::size_t>(m_plan.size());
    for (std::size_t i = 0; i < count && !stop.stop_requested(); ++i) {
        // The ring is full while the lease `depth` files back has not been given back. Waiting then
        // until half of it is free wakes this thread once per half ring, not once per move.
        if (i >= m_taken.load() + depth) {
            waitFor(m_leaserWaitsFor, m_taken, i - depth / 2, stop);
            if (stop.stop_requested())
                return;
        }
        const FileMoveOperation &entry = m_plan.at(static_cast<qsizetype>(i));
        Lease &slot = m_ring.at(i % depth);
        // Closing the file given back here, rather than on the movers' thread, is this thread's
        // share of the work too.
        letGo(slot);
        // A download under way is never moved, so never opened either.
        slot = entry.isPartialDownload() ? Lease{} : m_take(FileNameCodec::encode(entry.fileName()));
        m_ready.store(i + 1);
        wake(m_moverWaitsFor, i + 1);
    }
}

std::optional<LeaseAhead::Lease> LeaseAhead::takeOver(const QByteArray &name)
{
    const auto count = static_cast<std::size_t>(m_plan.size());
    while (m_next < count) {
        const std::size_t i = m_next++;
        // Caught up with the leases: waiting for half a ring of them, not for the next one alone,
        // keeps the two threads from waking each other at every file when leasing is the slower.
        if (m_ready.load() <= i)
            waitFor(m_moverWaitsFor, m_ready, std::min(i + depth / 2, count), {});
        const Lease &lease = m_ring.at(i % depth);
        if (lease.name == name) {
            if (lease.fd < 0)
                giveBack();
            return lease;
        }
        giveBack();
    }
    return std::nullopt;
}

void LeaseAhead::giveBack()
{
    m_taken.store(m_next);
    wake(m_leaserWaitsFor, m_next);
}

void LeaseAhead::waitFor(std::atomic<std::size_t> &waitsFor, const std::atomic<std::size_t> &counter,
                         std::size_t value, const std::stop_token &stop)
{
    // The waiter says what it waits for before it looks at the counter, the writer moves the counter
    // before it looks at what is waited for: one of the two always sees the other.
    std::unique_lock lock(m_mutex);
    waitsFor.store(value);
    m_changed.wait(lock, [&] { return counter.load() >= value || stop.stop_requested(); });
    waitsFor.store(nobody);
}

void LeaseAhead::wake(const std::atomic<std::size_t> &waitsFor, std::size_t reached)
{
    if (reached < waitsFor.load())
        return;
    const std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}
