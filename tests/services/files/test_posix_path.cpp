/*
 * Pins the text rules by which PosixPath takes paths apart and joins them; results are compared as
 * strings, so the paths need not exist. Each row of nameParts_data goes through three functions,
 * and in each the stem followed by the extension gives the base name again.
 */
#include "services/files/posix_path.h"

#include <QtTest>

class TestPosixPath : public QObject
{
    Q_OBJECT

private slots:
    void nameParts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("baseName");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("stem");
        QTest::newRow("plain") << "/a/photo.JPG"
                               << "photo.JPG"
                               << ".JPG"
                               << "photo";
        // A dot at the start of the name begins no extension; otherwise the stem would be empty.
        QTest::newRow("dotfile") << "/a/.DS_Store"
                                 << ".DS_Store"
                                 << ""
                                 << ".DS_Store";
        QTest::newRow("bashrc") << "/a/.bashrc"
                                << ".bashrc"
                                << ""
                                << ".bashrc";
        // Only the leading dot is exempt: the second one splits the name as usual.
        QTest::newRow("dotfile with extension") << "/a/.env.local"
                                                << ".env.local"
                                                << ".local"
                                                << ".env";
        // A final dot counts as an extension of its own, so putting stem and extension together
        // loses nothing.
        QTest::newRow("trailing dot") << "/a/notes."
                                      << "notes."
                                      << "."
                                      << "notes";
        QTest::newRow("two extensions") << "/a/report.final.PDF"
                                        << "report.final.PDF"
                                        << ".PDF"
                                        << "report.final";
        QTest::newRow("tarball") << "archive.tar.gz"
                                 << "archive.tar.gz"
                                 << ".gz"
                                 << "archive.tar";
        QTest::newRow("no dot") << "/a/README"
                                << "README"
                                << ""
                                << "README";
        // The slash at the end is passed over, so the last folder's name comes back instead of an
        // empty one.
        QTest::newRow("trailing slash") << "/a/b.d/"
                                        << "b.d"
                                        << ".d"
                                        << "b";
        // The dot is sought in the last part only; searched over the whole path, it would give
        // ".b/c".
        QTest::newRow("dot in folder only") << "/a.b/c"
                                            << "c"
                                            << ""
                                            << "c";
    }

    void nameParts()
    {
        QFETCH(QString, path);
        QFETCH(QString, baseName);
        QFETCH(QString, extension);
        QFETCH(QString, stem);
        QCOMPARE(PosixPath::baseName(path).toString(), baseName);
        QCOMPARE(PosixPath::extension(path).toString(), extension);
        QCOMPARE(PosixPath::baseNameWithoutExtension(path).toString(), stem);
    }

    void joinAndDirectory()
    {
        QCOMPARE(PosixPath::join("/a", "b"), QStringLiteral("/a/b"));
        QCOMPARE(PosixPath::join("/a/", "b"), QStringLiteral("/a/b"));
        // An empty folder adds no slash, since "/b" would turn a relative name into an absolute
        // one.
        QCOMPARE(PosixPath::join("", "b"), QStringLiteral("b"));
        QCOMPARE(PosixPath::join("/", "b"), QStringLiteral("/b"));
        QCOMPARE(PosixPath::directoryPart(u"/a/Pictures/x.jpg").toString(), QStringLiteral("/a/Pictures"));
        // The root keeps its slash, as an empty result would no longer name it.
        QCOMPARE(PosixPath::directoryPart(u"/x.jpg").toString(), QStringLiteral("/"));
        // A bare name lies in the current folder.
        QCOMPARE(PosixPath::directoryPart(u"x.jpg").toString(), QStringLiteral("."));
    }
};

QTEST_GUILESS_MAIN(TestPosixPath)
#include "test_posix_path.moc"
