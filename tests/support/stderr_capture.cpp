/*
 * Points descriptor 2 at a temporary file and later back, so output that bypasses stdio is caught
 * too.
 */
#include "stderr_capture.h"

#include <QtGlobal>
#include <cstdio>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    if (!m_file.open())
        qFatal("cannot create a file for standard error");
    // Text buffered earlier belongs to the old target, so it is flushed before the switch.
    std::fflush(stderr);
    m_saved = dup(STDERR_FILENO);
    dup2(m_file.handle(), STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
}

QStringList StderrCapture::lines()
{
    std::fflush(stderr);
    m_file.seek(0);
    QStringList lines = QString::fromLocal8Bit(m_file.readAll()).split(u'\n');
    lines.removeAll(QString());
    return lines;
}
