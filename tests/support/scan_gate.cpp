/*
 * Holds folder listings back on a semaphore; a listing that gets the permit puts it back for the
 * next.
 */
#include "scan_gate.h"

ScanGate::ScanGate()
    : m_opened(std::make_shared<QSemaphore>())
    , m_fileSystem(std::make_shared<FaultFileSystem>())
{
    m_fileSystem->onList = [opened = m_opened](const QString &) {
        if (opened->tryAcquire(1, 5000))
            opened->release();
        return 0;
    };
}

ScanGate::~ScanGate()
{
    open();
}

void ScanGate::open()
{
    if (m_opened->available() == 0)
        m_opened->release();
}
