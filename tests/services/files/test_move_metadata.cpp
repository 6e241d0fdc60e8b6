#include "providers/sorting_provider.h"
#include "support/file_privileges.h"
#include "support/file_tree.h"
#include "support/mount_namespace.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"
#include "support/tmpfs_mount.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Everything of a file that a move must keep, as the system reports it.
struct Metadata
{
    QByteArray content; // the bytes, or the target of a link
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    qint64 modifiedNs = 0;
    qint64 blocks = 0;
    QMap<QByteArray, QByteArray> attributes;

    bool operator==(const Metadata &) const = default;
};

char *toString(const Metadata &m)
{
    QByteArray text = "mode " + QByteArray::number(m.mode, 8) + ", owner " + QByteArray::number(m.owner) +
                      ':' + QByteArray::number(m.group) + ", modified " + QByteArray::number(m.modifiedNs) +
                      " ns, " + QByteArray::number(m.blocks) + " blocks, " +
                      QByteArray::number(m.content.size()) + " bytes of content hashed " +
                      FileTree::hash(m.content).left(12) + ", attributes";
    for (auto i = m.attributes.cbegin(); i != m.attributes.cend(); ++i)
        text += ' ' + i.key() + '=' + i.value().toHex();
    return qstrdup(text.constData());
}

Metadata metadataOf(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    Metadata m;
    struct stat st;
    if (lstat(name.constData(), &st) != 0)
        qFatal("cannot stat %s", name.constData());
    m.mode = st.st_mode;
    m.owner = st.st_uid;
    m.group = st.st_gid;
    m.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    m.blocks = st.st_blocks;
    if (S_ISLNK(st.st_mode)) {
        std::array<char, 4096> target{};
        m.content = QByteArray(target.data(), readlink(name.constData(), target.data(), target.size()));
        m.blocks = 0; // a short link's target may live in its inode or in a block of its own
        return m;
    }
    m.content = FileTree::read(name);
    std::array<char, 65536> names{};
    const ssize_t listed = llistxattr(name.constData(), names.data(), names.size());
    for (const char *a = names.data(); listed > 0 && a < names.data() + listed; a += qstrlen(a) + 1) {
        std::array<char, 65536> value{};
        const ssize_t size = lgetxattr(name.constData(), a, value.data(), value.size());
        m.attributes.insert(a, QByteArray(value.data(), size));
    }
    return m;
}

// An access control list that lets user 1234 read the file, as setfacl -m u:1234:r writes it.
QByteArray accessList()
{
    struct Entry
    {
        quint16 tag, permissions;
        quint32 id;
    };
    const std::array<Entry, 5> entries = {{{0x01, 6, 0xffffffff},
                                           {0x02, 4, 1234},
                                           {0x04, 4, 0xffffffff},
                                           {0x10, 4, 0xffffffff},
                                           {0x20, 4, 0xffffffff}}};
    QByteArray list("\x02\x00\x00\x00", 4);
    for (const Entry &entry : entries)
        list += QByteArray(reinterpret_cast<const char *>(&entry), sizeof entry);
    return list;
}

void setTimes(const QByteArray &path)
{
    const timespec times[2] = {{1600000000, 5}, {1500000000, 123456789}};
    QCOMPARE(utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Writes the same files, with the same metadata, into each of the folders.
void writeFiles(const QString &outside, const QStringList &folders)
{
    QByteArray content(1 << 20, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
    for (const QString &folder : folders) {
        const QByteArray download = QFile::encodeName(folder + "/download.jpg");
        FileTree::write(download, content);
        const QByteArray url = "https://example.org/download.jpg";
        QCOMPARE(setxattr(download.constData(), "user.xdg.origin.url", url.constData(), url.size(), 0), 0);
        QCOMPARE(setxattr(download.constData(), "user.tags", "holiday", 7, 0), 0);
        const QByteArray acl = accessList();
        QCOMPARE(setxattr(download.constData(), "system.posix_acl_access", acl.constData(), acl.size(), 0),
                 0);
        QCOMPARE(chmod(download.constData(), 0640), 0);

        // 64 MiB long, 2 MiB of data: a hole between the two pieces, and one at the end.
        const QByteArray sparse = QFile::encodeName(folder + "/sparse.jpg");
        const int fd = open(sparse.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(pwrite(fd, content.constData(), content.size(), 0), content.size());
        QCOMPARE(pwrite(fd, content.constData(), content.size(), 32 << 20), content.size());
        QCOMPARE(ftruncate(fd, 64 << 20), 0);
        close(fd);

        const QByteArray program = QFile::encodeName(folder + "/setuid.jpg");
        FileTree::write(program, "#!/bin/sh\n");
        const QByteArray link = QFile::encodeName(folder + "/link.jpg");
        QCOMPARE(symlink(QFile::encodeName(outside).constData(), link.constData()), 0);
        for (const QByteArray &path : {download, sparse, program, link}) {
            // Owners other than the mover's own, where the test may give them.
            if (geteuid() == 0)
                QCOMPARE(lchown(path.constData(), 1234, 1234), 0);
            setTimes(path);
        }
        QCOMPARE(chmod(program.constData(), 06755), 0);
    }
}

// Moves the files of `from` into `to` with mv, as another program run by the same user; with
// `keepOwners` false, without the capability to give files away.
void moveWithMv(const QString &from, const QString &to, bool keepOwners)
{
    QStringList arguments{"-n"};
    for (const QString &name : QDir(from).entryList(QDir::Files | QDir::System))
        arguments << from + '/' + name;
    arguments << to;
    QString program = QStringLiteral("mv");
    if (!keepOwners) {
        arguments = QStringList{"--inh-caps=-chown", "--bounding-set=-chown", program} + arguments;
        program = QStringLiteral("setpriv");
    }
    QProcess mv;
    mv.start(program, arguments);
    QVERIFY(mv.waitForFinished(60000));
    QVERIFY2(mv.exitCode() == 0, mv.readAllStandardError().constData());
}

} // namespace

// A move to another file system keeps what `mv` keeps. Each test writes the same files twice, moves
// one set with Tidora and the other with mv, each onto a tmpfs of its own, and compares them byte for
// byte: contents, extended attributes (the access control list among them), mode, owner, modification
// time to the nanosecond, and the space a sparse file takes.
class TestMoveMetadata : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (!MountNamespace::entered())
            QSKIP(qPrintable("No second file system to move to: " + MountNamespace::unavailableReason()));
    }

    void metadataIsKeptAsMvKeepsIt_data()
    {
        QTest::addColumn<bool>("keepOwners");
        QTest::newRow("by root") << true;
        QTest::newRow("without the capability to give files away") << false;
    }

    void metadataIsKeptAsMvKeepsIt()
    {
        QFETCH(bool, keepOwners);
        if (!keepOwners && geteuid() != 0)
            QSKIP("Only root can move another user's file");
        TempFolder temp;
        const QString folder = temp.makeFolder("folder");
        const QString twins = temp.makeFolder("twins");
        const QString byTidora = temp.makeFolder("folder/Pictures");
        const QString byMv = temp.makeFolder("byMv");
        TmpfsMount tidoraDisk(QFile::encodeName(byTidora), 256 << 20);
        TmpfsMount mvDisk(QFile::encodeName(byMv), 256 << 20);
        QVERIFY2(tidoraDisk.isMounted(), qPrintable(tidoraDisk.error()));
        QVERIFY2(mvDisk.isMounted(), qPrintable(mvDisk.error()));
        writeFiles(temp.write("outside.jpg"), {folder, twins});
        const QStringList names{"download.jpg", "link.jpg", "setuid.jpg", "sparse.jpg"};
        QMap<QString, Metadata> before;
        for (const QString &name : names)
            before.insert(name, metadataOf(folder + '/' + name));

        moveWithMv(twins, byMv, keepOwners);
        {
            std::optional<WithoutOwnershipPrivileges> unprivileged;
            if (!keepOwners)
                unprivileged.emplace();
            SortingProvider provider;
            QVERIFY(SortingRuns::scanAndSort(provider, folder));
            QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted 4 files!"));
        }
        QCOMPARE(temp.list("folder"), QStringList{"Pictures"});
        QCOMPARE(temp.list("folder/Pictures"), names);
        for (const QString &name : names) {
            const Metadata tidora = metadataOf(byTidora + '/' + name);
            QCOMPARE(tidora, metadataOf(byMv + '/' + name));
            Metadata expected = before.value(name);
            expected.blocks = tidora.blocks;
            if (!keepOwners && !S_ISLNK(expected.mode)) {
                // Another user's set-user-ID program does not become one of the user who moved it.
                expected.owner = expected.group = 0;
                expected.mode &= ~mode_t(S_ISUID | S_ISGID);
            }
            if (!keepOwners && S_ISLNK(expected.mode))
                expected.owner = expected.group = 0;
            QCOMPARE(tidora, expected);
        }
        // 2 MiB of data, not 64.
        QVERIFY(metadataOf(byTidora + "/sparse.jpg").blocks * 512 <= (2 << 20) + (64 << 10));
    }
};

int main(int argc, char **argv)
{
    // Before any thread starts: a threaded process cannot change its namespaces.
    MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestMoveMetadata test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_move_metadata.moc"
