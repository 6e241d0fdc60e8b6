#pragma once

#include "fault_file_system.h"

#include <QSemaphore>
#include <memory>

// A real file system whose folder listings wait until the gate is opened, so that a test can look
// at the window while a scan is under way. A listing gives up waiting after a few seconds, so that
// a failing test cannot hang on it.
class ScanGate
{
public:
    ScanGate();
    ~ScanGate();

    std::shared_ptr<FileSystem> fileSystem() const { return m_fileSystem; }
    void open();

private:
    std::shared_ptr<QSemaphore> m_opened;
    std::shared_ptr<FaultFileSystem> m_fileSystem;
};
