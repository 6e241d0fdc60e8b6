/*
 * Works on real files through POSIX calls with paths as raw bytes, so names in no valid encoding
 * work too. A snapshot walks a tree and maps each relative path to a content hash or a marker, and
 * byContent turns that map round to find files by what they hold. Failures while writing or
 * walking end the test program, whereas removal goes on past them.
 */
#include "file_tree.h"

#include <QCryptographicHash>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shows errno, so nothing that may change it can come between the failed call and this one. The
// path is printed in hex, as its bytes need not be printable text.
[[noreturn]] void fail(const char *what, const QByteArray &path)
{
    qFatal("%s %s: %s", what, path.toHex().constData(), std::strerror(errno));
}

// The names in a folder, without "." and ".."; nothing when the folder cannot be opened.
std::optional<QList<QByteArray>> namesIn(const QByteArray &folder)
{
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return std::nullopt;
    QList<QByteArray> names;
    while (const dirent *entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    closedir(dir);
    return names;
}

// Keys are relative to the root: name "c" in relative "a/b" gives "a/b/c". lstat does not follow
// links, so a symbolic link inside the tree is "other" and cannot lead the walk elsewhere or into
// a loop.
void walk(const QByteArray &root, const QByteArray &relative, QMap<QByteArray, QByteArray> &out)
{
    const QByteArray folder = relative.isEmpty() ? root : root + '/' + relative;
    const std::optional<QList<QByteArray>> names = namesIn(folder);
    if (!names)
        fail("cannot list", folder);
    for (const QByteArray &name : *names) {
        const QByteArray path = relative.isEmpty() ? name : relative + '/' + name;
        struct stat st;
        if (lstat((root + '/' + path).constData(), &st) != 0)
            fail("cannot stat", path);
        if (S_ISDIR(st.st_mode)) {
            out.insert(path, "folder");
            walk(root, path, out);
        } else if (S_ISREG(st.st_mode)) {
            out.insert(path, FileTree::hash(FileTree::read(root + '/' + path)));
        } else {
            out.insert(path, "other");
        }
    }
}

} // namespace

void FileTree::write(const QByteArray &path, const QByteArray &content)
{
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create", path);
    // write may take fewer bytes than asked: of 10 bytes it may take 4, and the next turn then
    // offers the other 6.
    for (qsizetype done = 0; done < content.size();) {
        const ssize_t written =
            ::write(fd, content.constData() + done, static_cast<size_t>(content.size() - done));
        if (written < 0)
            fail("cannot write", path);
        done += written;
    }
    close(fd);
}

QByteArray FileTree::read(const QByteArray &path)
{
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened gives the same result as an empty one.
    if (fd < 0)
        return {};
    QByteArray content;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0)
            fail("cannot read", path);
        if (got == 0)
            break;
        content.append(buffer, got);
    }
    close(fd);
    return content;
}

bool FileTree::exists(const QByteArray &path)
{
    // lstat makes a dangling symbolic link count as existing.
    struct stat st;
    return lstat(path.constData(), &st) == 0;
}

void FileTree::makeFolder(const QByteArray &path)
{
    if (mkdir(path.constData(), 0755) != 0 && errno != EEXIST)
        fail("cannot create folder", path);
}

void FileTree::removeAll(const QByteArray &path)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return;
    // A symbolic link to a folder is unlinked here, so its target is left alone.
    if (!S_ISDIR(st.st_mode)) {
        unlink(path.constData());
        return;
    }
    // Best effort, so that a test that failed half-way still leaves no tree behind: a folder a test
    // made unreadable is opened up first.
    chmod(path.constData(), 0700);
    if (const std::optional<QList<QByteArray>> names = namesIn(path)) {
        for (const QByteArray &name : *names)
            removeAll(path + '/' + name);
    }
    rmdir(path.constData());
}

QMap<QByteArray, QByteArray> FileTree::snapshot(const QByteArray &root)
{
    QMap<QByteArray, QByteArray> out;
    walk(root, {}, out);
    return out;
}

QMap<QByteArray, QList<QByteArray>> FileTree::byContent(const QMap<QByteArray, QByteArray> &snapshot)
{
    QMap<QByteArray, QList<QByteArray>> out;
    // The map is walked in key order, so each list of paths comes out sorted. Hashes are 64 hex
    // digits and cannot equal either marker.
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        if (it.value() != "folder" && it.value() != "other")
            out[it.value()].append(it.key());
    }
    return out;
}

QByteArray FileTree::hash(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}
