#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real folder under the test's own TMPDIR, removed at the end of the test.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const;

    // Writes a file, creating its parent folders; the content defaults to the name itself.
    QString write(const QString &relative, const QByteArray &content = {});
    QString makeFolder(const QString &relative);
    QString link(const QString &relative, const QString &target);

    QByteArray read(const QString &relative) const;
    bool exists(const QString &relative) const;
    // Names directly inside a folder of the tree, sorted; "" for the top.
    QStringList list(const QString &relative = {}) const;

private:
    QTemporaryDir m_dir;
};
