#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

// Turns an interrupt (Ctrl-C), a hang-up or a termination (`systemctl stop`, a logout, a shutdown)
// into a request to stop, so that a run under way ends after the file it is moving, journaled, and
// says what it did, instead of ending in the middle without a word. While one lives the program
// takes these signals itself; a second one ends the program at once, as the signal would have.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // Ends the program as the received signal would have, so that a shell or a service manager
    // learns how it ended; returns when none was received.
    void endAsReceived() const;

signals:
    void stopRequested();

private:
    int m_received = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
