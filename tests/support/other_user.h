#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <unistd.h>

class QProcess;

// A second user for a test run by root: a user id of its own, no account needed, and a home folder
// of its own in `parent`. The program is started as that user through setpriv, without root's groups.
class OtherUser
{
public:
    // `parent` is made searchable by everybody, so that the user can reach its home inside it.
    OtherUser(uid_t id, const QString &parent);

    // Whether this test may act as another user at all (only root may).
    static bool available() { return ::geteuid() == 0; }
    // Whether a user with none of root's groups can reach `path`: every folder above it searchable
    // by others. A clone under root's private home is not.
    static bool canReach(const QString &path);

    uid_t id() const { return m_id; }
    const QString &home() const { return m_home; }
    // Gives `path`, and nothing below it, to the user.
    void own(const QString &path) const;
    // The environment of a login of the user: the sandbox's own, with the user's home, settings and
    // data there, and the runtime folder given (none when empty).
    QProcessEnvironment environment(const QString &runtimeFolder = {}) const;
    void start(QProcess &process, const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment) const;

private:
    uid_t m_id;
    QString m_home;
};
