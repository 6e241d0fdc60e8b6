/*
 * Carries a stop signal out of its handler into the event loop: the handler writes the signal
 * number to a pipe, and a socket notifier reads it and emits stopRequested(). The pipe and flag
 * are global, so only one object may exist at a time.
 */
#include "cli/stop_signals.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> stopSignals{SIGINT, SIGTERM, SIGHUP};

// What the handler may touch: a pipe to the event loop and a flag, nothing that allocates or locks.
int wakeFds[2] = {-1, -1};
volatile sig_atomic_t signalsSeen = 0;
// How each signal was handled before; one ignored at start (as `nohup` does) stays ignored.
std::array<struct sigaction, stopSignals.size()> previous{};

void onSignal(int number)
{
    // A second signal no longer waits for an orderly stop: the default action takes over and ends
    // the process.
    if (signalsSeen != 0) {
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    signalsSeen = 1;
    const auto byte = static_cast<unsigned char>(number);
    // write() may change errno while the interrupted code is about to read it.
    const int savedErrno = errno;
    [[maybe_unused]] const ssize_t written = write(wakeFds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    // Without a pipe no handler is installed, and the null notifier tells the destructor that
    // there is nothing to restore.
    if (pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalsSeen = 0;
    m_notifier = std::make_unique<QSocketNotifier>(wakeFds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (read(wakeFds[0], &byte, 1) != 1 || m_received != 0)
            return;
        m_received = byte;
        emit stopRequested();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < stopSignals.size(); ++i) {
        sigaction(stopSignals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN)
            sigaction(stopSignals[i], &action, nullptr);
    }
}

StopSignals::~StopSignals()
{
    if (!m_notifier)
        return;
    // Handlers go back first, so none can write to a closed pipe.
    for (std::size_t i = 0; i < stopSignals.size(); ++i)
        sigaction(stopSignals[i], &previous[i], nullptr);
    m_notifier.reset();
    close(wakeFds[0]);
    close(wakeFds[1]);
    wakeFds[0] = wakeFds[1] = -1;
}

void StopSignals::endAsReceived() const
{
    if (m_received == 0)
        return;
    // Ending by the signal itself lets the parent process see which one it was.
    std::signal(m_received, SIG_DFL);
    std::raise(m_received);
}
