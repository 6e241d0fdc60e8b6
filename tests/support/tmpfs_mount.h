#pragma once

#include <QByteArray>
#include <QString>

// A tmpfs of the given size mounted at an existing folder for the object's life, inside the test
// program's own mount namespace (MountNamespace::enter).
class TmpfsMount
{
public:
    TmpfsMount(const QByteArray &path, qint64 bytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool isMounted() const { return m_mounted; }
    const QString &error() const { return m_error; }

private:
    QByteArray m_path;
    bool m_mounted = false;
    QString m_error;
};
