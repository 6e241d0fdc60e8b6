/*
 * Picks the scheduler at compile time and gives folders one spelling; callers must expect null on
 * other systems.
 */
#include "services/scheduling/system_schedule.h"

#include "services/scheduling/launchd_schedule.h"
#include "services/scheduling/systemd_schedule.h"

#include <QDir>
#include <QFileInfo>

std::shared_ptr<SystemSchedule> SystemSchedule::forThisSystem()
{
#if defined(Q_OS_MACOS)
    return std::make_shared<LaunchdSchedule>();
#elif defined(Q_OS_LINUX)
    return std::make_shared<SystemdSchedule>();
#else
    return nullptr;
#endif
}

QString SystemSchedule::normalizedFolder(const QString &folder)
{
    // Works on the text alone, so "/home/a/" and "/home/b/../a" both become "/home/a".
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}
