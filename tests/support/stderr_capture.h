#pragma once

#include <QStringList>
#include <QTemporaryFile>

// Sends this process's standard error into a file for as long as it lives.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // The lines written so far.
    QStringList lines();

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};
