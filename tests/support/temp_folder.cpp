/*
 * Builds and reads files below one temporary directory, with relative paths resolved by
 * filePath(). A file that cannot be written or linked ends the program through qFatal, while one
 * that cannot be read gives a null array.
 */
#include "temp_folder.h"

#include "file_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

TempFolder::TempFolder()
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary folder");
}

// QTemporaryDir cannot remove names that are not valid UTF-8, nor folders a test made unreadable.
TempFolder::~TempFolder()
{
    FileTree::removeAll(QFile::encodeName(m_dir.path()));
}

QString TempFolder::filePath(const QString &relative) const
{
    return relative.isEmpty() ? path() : path() + u'/' + relative;
}

QString TempFolder::write(const QString &relative, const QByteArray &content)
{
    const QString full = filePath(relative);
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(full));
    // Null and empty differ here: an omitted content writes the relative path, such as "a/b.txt",
    // while QByteArray("") writes an empty file.
    file.write(content.isNull() ? relative.toUtf8() : content);
    return full;
}

QString TempFolder::makeFolder(const QString &relative)
{
    const QString full = filePath(relative);
    QDir().mkpath(full);
    return full;
}

QString TempFolder::link(const QString &relative, const QString &target)
{
    const QString full = filePath(relative);
    QDir().mkpath(QFileInfo(full).path());
    if (!QFile::link(target, full))
        qFatal("cannot link %s", qPrintable(full));
    return full;
}

QByteArray TempFolder::read(const QString &relative) const
{
    QFile file(filePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool TempFolder::exists(const QString &relative) const
{
    // QFileInfo::exists() follows links and is false for a dangling one, so the link itself is
    // asked about as well.
    return QFileInfo(filePath(relative)).exists() || QFileInfo(filePath(relative)).isSymLink();
}

QStringList TempFolder::list(const QString &relative) const
{
    // Hidden brings in dot files, System broken links and special files such as sockets.
    QStringList names = QDir(filePath(relative))
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}
