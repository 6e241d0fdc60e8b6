/*
 * Sets up a home folder owned by a bare numeric user id and starts programs under that id. The
 * constructor makes the home and gives it away; environment() then points a program's settings,
 * data and temporary files into it, and start() runs the program there.
 */
#include "other_user.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>

OtherUser::OtherUser(uid_t id, const QString &parent)
    : m_id(id)
    , m_home(parent + QStringLiteral("/home-") + QString::number(id))
{
    // The folder must exist before own(); if it could not be made, the chown there fails and ends
    // the test program.
    QDir().mkpath(m_home);
    ::chmod(QFile::encodeName(parent).constData(), 0755);
    own(m_home);
}

bool OtherUser::canReach(const QString &path)
{
    // The walk begins at the parent, so the permissions of the path itself are not checked. For
    // /root/src/app it looks at /root/src, /root and /, and a /root of mode 0700 gives false.
    QString folder = QFileInfo(path).absolutePath();
    for (;;) {
        struct stat status;
        if (::stat(QFile::encodeName(folder).constData(), &status) != 0 || !(status.st_mode & S_IXOTH))
            return false;
        if (folder == u"/")
            return true;
        folder = QFileInfo(folder).absolutePath();
    }
}

void OtherUser::own(const QString &path) const
{
    if (::chown(QFile::encodeName(path).constData(), m_id, m_id) != 0)
        qFatal("cannot give %s to user %u", qPrintable(path), unsigned(m_id));
}

QProcessEnvironment OtherUser::environment(const QString &runtimeFolder) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("HOME"), m_home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("TMPDIR"), m_home);
    // Removed rather than left alone, since the copy would otherwise carry the caller's own
    // runtime folder.
    if (runtimeFolder.isEmpty())
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    else
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    return environment;
}

void OtherUser::start(QProcess &process, const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment) const
{
    const QString id = QString::number(m_id);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_home);
    // setpriv replaces itself with the program, so the QProcess then stands for the program
    // itself. This does not wait for the start.
    process.start(QStringLiteral("setpriv"),
                  QStringList{QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                              QStringLiteral("--clear-groups"), program} +
                      arguments);
}
