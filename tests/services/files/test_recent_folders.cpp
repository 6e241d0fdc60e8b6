/*
 * Checks how RecentFolders reads and extends the desktop's XML list of recently used items,
 * working on lists written to a temporary folder. The helpers url, bookmark and list build such
 * files as text. After an add, the result is parsed again in two complementary ways: tokensBesides
 * covers all but the folder's own bookmark, and ours covers just that bookmark. Together they show
 * that the entry is right and the rest unchanged. Reads and adds on one object go through the same
 * file, so a later read must see what an earlier add wrote.
 */
#include "services/files/file_name_codec.h"
#include "services/files/recent_folders.h"
#include "support/temp_folder.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QtTest>
#include <sys/stat.h>

namespace {

// Uses the codec under test for the expected URLs too, so that names which are not valid UTF-8 can
// be spelled in a list.
QByteArray url(const QString &path)
{
    return FileNameCodec::toFileUrl(path).toUtf8();
}

// The href and the times are pasted in unescaped, so callers pass text that is already valid
// inside a tag; times holds whole attributes, such as added="...". An empty type leaves the mime
// element out. The default application is a foreign one, so tests can tell whether an add keeps
// the entries of other programs.
QByteArray bookmark(const QByteArray &href, const QByteArray &times,
                    const QByteArray &type = "inode/directory",
                    const QByteArray &application = "org.gnome.Nautilus")
{
    const QByteArray mime = type.isEmpty() ? QByteArray() : "<mime:mime-type type=\"" + type + "\"/>";
    return "  <bookmark href=\"" + href + "\" " + times +
           ">\n    <info>\n      <metadata owner=\"http://freedesktop.org\">" + mime +
           "<bookmark:applications><bookmark:application name=\"" + application +
           "\" exec=\"&apos;nautilus %u&apos;\" modified=\"2024-01-02T10:00:00.123456Z\" count=\"3\"/>"
           "</bookmark:applications></metadata>\n    </info>\n  </bookmark>\n";
}

// Declares the two prefixes that bookmark() uses. Without them a namespace-aware reader would stop
// with an error at the first mime or bookmark element.
QByteArray list(const QByteArray &bookmarks)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"\n"
           "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
           "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n>\n" +
           bookmarks + "</xbel>\n";
}

// Every token of the list, with names, attributes and texts, except those of the bookmark of one
// folder: what an add must leave as it was.
QStringList tokensBesides(const QByteArray &xml, const QString &folder)
{
    QStringList tokens;
    QXmlStreamReader reader(xml);
    // Depth inside the bookmark being passed over. It is 1 at the bookmark's start, 2 at info and
    // 3 at metadata, then falls by one with each end tag. The bookmark's own end tag brings it to
    // 0 and is dropped as well, because the continue follows the decrement.
    int skipping = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"bookmark" &&
            FileNameCodec::fromFileUrl(reader.attributes().value(QLatin1String("href")).toString()) == folder)
            skipping = 1;
        else if (skipping && reader.isStartElement())
            ++skipping;
        if (skipping) {
            if (reader.isEndElement())
                --skipping;
            continue;
        }
        // The layout between elements is the writer's to choose.
        if (reader.isWhitespace())
            continue;
        // Attributes are joined in document order, so a writer that reorders them is noticed. An
        // empty element and a start tag followed at once by its end tag give the same tokens, and
        // so do escaped text and the same text in CDATA.
        QStringList token{reader.tokenString(), reader.qualifiedName().toString(), reader.text().toString()};
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            token << attribute.qualifiedName().toString() + u'=' + attribute.value().toString();
        for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations())
            token << declaration.prefix().toString() + u'=' + declaration.namespaceUri().toString();
        tokens << token.join(u' ');
    }
    // A parse error becomes the last token, so a broken list cannot compare equal to a whole one,
    // and callers can look for the word in the result.
    if (reader.hasError())
        tokens << QStringLiteral("error: ") + reader.errorString();
    return tokens;
}

// The attributes of the folder's bookmark and of this program's application entry in it.
struct Ours
{
    // Counts the bookmarks found for the folder, which shows duplicates. The two attribute sets
    // hold the last match, while the two lists gather every match in document order.
    int bookmarks = 0;
    QXmlStreamAttributes bookmark;
    QXmlStreamAttributes application;
    QStringList types;
    QStringList applications;
};

// The flag is set anew at each bookmark's start and cleared at a bookmark's end, so this expects
// bookmarks side by side, not nested. Folders are compared after decoding the href, so different
// spellings of one URL count as the same folder. The inner elements are matched by qualified name,
// which means the prefixes must be exactly mime and bookmark.
Ours ours(const QByteArray &xml, const QString &folder)
{
    Ours found;
    QXmlStreamReader reader(xml);
    bool inside = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"bookmark") {
            inside = FileNameCodec::fromFileUrl(
                         reader.attributes().value(QLatin1String("href")).toString()) == folder;
            if (inside) {
                ++found.bookmarks;
                found.bookmark = reader.attributes();
            }
        } else if (inside && reader.isStartElement() && reader.qualifiedName() == u"mime:mime-type") {
            found.types << reader.attributes().value(QLatin1String("type")).toString();
        } else if (inside && reader.isStartElement() && reader.qualifiedName() == u"bookmark:application") {
            found.applications << reader.attributes().value(QLatin1String("name")).toString();
            if (reader.attributes().value(QLatin1String("name")) == u"Tidora")
                found.application = reader.attributes();
        } else if (reader.isEndElement() && reader.name() == u"bookmark") {
            inside = false;
        }
    }
    return found;
}

// A fixed time gives exact expected strings, and the 250 milliseconds show that fractions are
// written. It is later than the times in the prepared lists, so a folder just added must come
// first.
const QDateTime firstUse(QDate(2026, 5, 1), QTime(9, 30, 0, 250), Qt::UTC);

} // namespace

// Each test, or each data row, has a temporary folder and a list of its own, so no entry carries
// over from one to the next.
class TestRecentFolders : public QObject
{
    Q_OBJECT

private slots:
    void listsExistingFoldersNewestFirstEachOnce()
    {
        TempFolder home;
        const QString older = home.makeFolder("Older");
        const QString newer = home.makeFolder("Newer");
        const QString untyped = home.makeFolder("Untyped");
        // A lone 0xe9 byte is not valid UTF-8, so the name has to pass through the codec, and the
        // folder is made with mkdir from the encoded bytes.
        const QString odd = FileNameCodec::decode(QFile::encodeName(home.path()) + "/caf\xe9");
        QVERIFY(::mkdir(FileNameCodec::encode(odd).constData(), 0700) == 0);
        const QString file = home.write("notes.txt");
        const QByteArray entries =
            bookmark(url(older), "added=\"2024-01-01T00:00:00Z\" visited=\"2024-02-01T00:00:00Z\"") +
            bookmark(url(newer), "added=\"2024-04-01T00:00:00.123456Z\"") +
            bookmark(url(home.path() + "/Gone"), "added=\"2025-01-01T00:00:00Z\"") +
            bookmark(url(file), "added=\"2025-01-01T00:00:00Z\"", "text/plain") +
            bookmark(url(home.path()), "added=\"2025-01-01T00:00:00Z\"", "text/plain") +
            bookmark("https://example.org/", "added=\"2025-01-01T00:00:00Z\"") +
            bookmark("file://elsewhere" + url(older).mid(7), "added=\"2025-01-01T00:00:00Z\"") +
            bookmark(url(untyped), "modified=\"2024-03-01T00:00:00+02:00\"", "") +
            bookmark(url(older) + "/.", "added=\"2023-01-01T00:00:00Z\"") +
            bookmark(url(odd), "added=\"not a time\"");
        home.write("recently-used.xbel", list(entries));
        const RecentFolders recent(home.filePath("recently-used.xbel"));

        // The times compared are April 2024 for newer, 2024-02-29T22:00Z for untyped (midnight on
        // 1 March at +02:00) and February 2024 for older, whose visit counts over its added time.
        // The entry without a readable time comes last but is still listed.
        QCOMPARE(recent.folders(), (QStringList{newer, untyped, older, odd}));
        QCOMPARE(recent.folders(2), (QStringList{newer, untyped}));
        // Compares the bytes as well, since these are what the file system needs to find the
        // folder.
        QCOMPARE(FileNameCodec::encode(recent.folders().last()), FileNameCodec::encode(odd));
        QVERIFY(RecentFolders(home.filePath("missing.xbel")).folders().isEmpty());
    }

    void aHostileListGivesWhatItHoldsBeforeItBreaksAndLittleElse_data()
    {
        // The columns are the list's content, the number of folders read from it, and whether an
        // add is accepted. Reading and adding differ: a list can yield a folder and still be
        // refused for writing.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("folders");
        QTest::addColumn<bool>("whole");
        // FOLDER is a placeholder, because the temporary folder does not exist yet when the rows
        // are built. The test puts the real URL in.
        const QByteArray one = bookmark("FOLDER", "added=\"2024-01-01T00:00:00Z\"");
        const QByteArray whole = list(one + one);
        // The cut falls after the second bookmark's start tag. Both bookmarks name the same
        // folder, so one folder is expected either way.
        QTest::newRow("cut in the second bookmark") << whole.left(whole.lastIndexOf("<info>")) << 1 << false;
        // The length is given because the first byte is zero and would end a C string at once.
        // Fifteen bytes reach as far as "<<<".
        QTest::newRow("not XML") << QByteArray("\x00\xff\xfe garbage <<<>>>", 15) << 0 << false;
        QTest::newRow("another root") << QByteArray("<html><bookmark href=\"FOLDER\"/></html>") << 1 << false;
        // Each level multiplies by 16: a is 16 characters, b 256, c 4096 and d 65536, so the title
        // would grow to 327680 from a few hundred bytes.
        QTest::newRow("entities that expand without end")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE xbel [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                          "<xbel><bookmark href=\"FOLDER\"><title>&d;&d;&d;&d;&d;</title></bookmark></xbel>")
            << 0 << false;
        // XML forbids a reference to an external entity in an attribute value, so the parse has to
        // fail there and no folder comes out.
        QTest::newRow("an external entity")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE xbel [<!ENTITY e SYSTEM "
                          "\"file:///etc/passwd\">]><xbel><bookmark href=\"&e;\"/></xbel>")
            << 0 << false;
        // The 500000 characters become 100000 opening tags that are never closed. The bookmark
        // beneath them must still be found, which a reader that calls itself for each level could
        // fail to do by running out of stack.
        QTest::newRow("nested very deep")
            << QByteArray("<xbel>") + QByteArray(100000 * 5, 'x').replace("xxxxx", "<a>") +
                   "<bookmark href=\"FOLDER\"/>"
            << 1 << false;
        // The inner bookmark names the root folder, which exists, yet only the outer one counts.
        QTest::newRow("bookmarks in bookmarks")
            << list("<bookmark href=\"FOLDER\"><bookmark href=\"/\"/></bookmark>") << 1 << true;
        // Neither href gives a folder, but the XML itself is well formed, so the list still
        // accepts an add.
        QTest::newRow("an href that is no URL")
            << list(bookmark("::://%%%", "") + bookmark("/relative", "")) << 0 << true;
    }

    void aHostileListGivesWhatItHoldsBeforeItBreaksAndLittleElse()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, folders);
        QFETCH(bool, whole);
        TempFolder home;
        const QString folder = home.makeFolder("Folder");
        home.write("recently-used.xbel", content.replace("FOLDER", url(folder)));
        const RecentFolders recent(home.filePath("recently-used.xbel"));

        QCOMPARE(recent.folders().size(), folders);
        // A list that is not whole is left as it is: nothing of it can be lost.
        const QByteArray before = home.read("recently-used.xbel");
        QCOMPARE(recent.add(folder, firstUse), whole);
        // The add used a time later than any in these rows, so the folder leads the list. value(0)
        // gives an empty string for an empty list, which makes this a failed comparison and not an
        // access out of range.
        if (whole)
            QCOMPARE(recent.folders().value(0), folder);
        else
            QCOMPARE(home.read("recently-used.xbel"), before);
    }

    void aListTooLongForTheDesktopIsNeitherReadNorWritten()
    {
        TempFolder home;
        const QString folder = home.makeFolder("Folder");
        const QByteArray entry = bookmark(url(folder), "added=\"2024-01-01T00:00:00Z\"");
        // The 17 MiB of spaces stand between elements, where XML allows them, so the length is the
        // only reason to turn this list down.
        home.write("recently-used.xbel", list(entry + QByteArray(17 * 1024 * 1024, ' ')));
        const RecentFolders recent(home.filePath("recently-used.xbel"));
        QVERIFY(recent.folders().isEmpty());
        QCOMPARE(recent.add(folder, firstUse), false);
    }

    void addingAFolderKeepsEveryOtherEntryAndAllItDoesNotKnow()
    {
        TempFolder home;
        const QString folder = home.makeFolder("Downloads");
        const QString other = home.makeFolder("Music");
        // Gathers what a rewrite could easily lose: a comment, a processing instruction, a foreign
        // namespace with its attribute and element, CDATA, escaped text, groups and the private
        // mark.
        const QByteArray original =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- written by hand -->\n"
            "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
            "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\" "
            "xmlns:x=\"urn:example:other\">\n"
            "  <title>Recent</title>\n" +
            bookmark(url(other), "added=\"2024-01-01T00:00:00Z\"", "inode/directory") +
            "  <bookmark href=\"" + url(home.path() + "/a b+c.txt") +
            "\" added=\"2024-01-01T00:00:00Z\" x:flag=\"yes\">\n    <title>A &amp; B</title>\n"
            "    <info><metadata owner=\"http://freedesktop.org\"><bookmark:groups><bookmark:group>Work"
            "</bookmark:group></bookmark:groups><bookmark:private/></metadata>"
            "<metadata owner=\"urn:example:other\"><x:thing x:a=\"1\"><![CDATA[<raw> & kept]]></x:thing>"
            "</metadata></info>\n  </bookmark>\n  <?tidy something?>\n</xbel>\n";
        home.write("recently-used.xbel", original);
        // Checked again at the end: a list that is replaced by a new file would otherwise take its
        // mode from the umask.
        QVERIFY(::chmod(QFile::encodeName(home.filePath("recently-used.xbel")).constData(), 0600) == 0);
        const RecentFolders recent(home.filePath("recently-used.xbel"));

        QVERIFY(recent.add(folder, firstUse));
        const QByteArray written = home.read("recently-used.xbel");
        // The original has no bookmark for this folder, so nothing is passed over on that side,
        // and equal tokens mean that the add put in that one bookmark and changed nothing else.
        QCOMPARE(tokensBesides(written, folder), tokensBesides(original, folder));
        const Ours added = ours(written, folder);
        QCOMPARE(added.bookmarks, 1);
        QCOMPARE(added.bookmark.value(QLatin1String("href")), QString::fromUtf8(url(folder)));
        // A new entry gets the given time in all three attributes, in UTC with milliseconds.
        for (const char *time : {"added", "modified", "visited"})
            QCOMPARE(added.bookmark.value(QLatin1String(time)), QStringLiteral("2026-05-01T09:30:00.250Z"));
        QCOMPARE(added.types, QStringList{"inode/directory"});
        QCOMPARE(added.application.value(QLatin1String("exec")), QStringLiteral("'tidora %u'"));
        QCOMPARE(added.application.value(QLatin1String("count")), QStringLiteral("1"));
        QCOMPARE(added.application.value(QLatin1String("modified")),
                 QStringLiteral("2026-05-01T09:30:00.250Z"));
        QCOMPARE(recent.folders(), (QStringList{folder, other}));
        struct stat status;
        QVERIFY(::stat(QFile::encodeName(home.filePath("recently-used.xbel")).constData(), &status) == 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
    }

    void addingAListedFolderRenewsItsEntryAndCountsTheUse()
    {
        TempFolder home;
        const QString folder = home.makeFolder("Downloads");
        const QString other = home.makeFolder("Music");
        const QByteArray original =
            list(bookmark(url(folder), "added=\"2024-01-01T00:00:00Z\" modified=\"2024-01-01T00:00:00Z\"") +
                 bookmark(url(other), "added=\"2025-01-01T00:00:00Z\""));
        home.write("recently-used.xbel", original);
        const RecentFolders recent(home.filePath("recently-used.xbel"));
        QCOMPARE(recent.folders(), (QStringList{other, folder}));

        QVERIFY(recent.add(folder, firstUse));
        // The trailing slash must lead to the same bookmark. The second use is a day later, so the
        // visit moves to 2 May while the added time stays at its first value.
        QVERIFY(recent.add(folder + "/", firstUse.addDays(1)));
        const QByteArray written = home.read("recently-used.xbel");
        QCOMPARE(tokensBesides(written, folder), tokensBesides(original, folder));
        const Ours renewed = ours(written, folder);
        QCOMPARE(renewed.bookmarks, 1);
        QCOMPARE(renewed.bookmark.value(QLatin1String("added")), QStringLiteral("2024-01-01T00:00:00Z"));
        QCOMPARE(renewed.bookmark.value(QLatin1String("visited")),
                 QStringLiteral("2026-05-02T09:30:00.250Z"));
        // The foreign application keeps its place and this program's entry follows once. Its count
        // goes from 1 at the first add to 2 at the second.
        QCOMPARE(renewed.applications, (QStringList{"org.gnome.Nautilus", "Tidora"}));
        QCOMPARE(renewed.application.value(QLatin1String("count")), QStringLiteral("2"));
        QCOMPARE(renewed.types, QStringList{"inode/directory"});
        QCOMPARE(recent.folders(), (QStringList{folder, other}));
    }

    void aFolderIsListedInANewListUnderAnyName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("plain") << QByteArray("Downloads");
        // The percent sign, the hash and the question mark have a meaning in URLs, and the
        // ampersand, angle brackets and apostrophe have one in XML, so both layers of escaping are
        // exercised.
        QTest::newRow("spaces and marks") << QByteArray("My files & 100% <new>'s #1?");
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9 \xff\xfe");
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // f of folder is one.
        QTest::newRow("a byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                         "folder");
    }

    void aFolderIsListedInANewListUnderAnyName()
    {
        QFETCH(QByteArray, name);
        TempFolder home;
        const QString folder = FileNameCodec::decode(QFile::encodeName(home.path()) + '/' + name);
        QVERIFY(::mkdir(FileNameCodec::encode(folder).constData(), 0700) == 0);
        // Neither the list nor the folders above it exist yet, so the add has to create them all.
        const RecentFolders recent(home.filePath("data/new/recently-used.xbel"));

        QVERIFY(recent.add(folder, firstUse));
        QCOMPARE(recent.folders(), QStringList{folder});
        QCOMPARE(FileNameCodec::encode(recent.folders().front()), FileNameCodec::encode(folder));
        const QByteArray written = home.read("data/new/recently-used.xbel");
        // The empty folder name matches no bookmark here, so the whole list is read through to its
        // end and any parse error shows in the joined text.
        QVERIFY(!tokensBesides(written, QString()).join(u'\n').contains(u"error"));
        QVERIFY(
            written.contains("xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\""));
        QCOMPARE(ours(written, folder).applications, QStringList{"Tidora"});
    }
};

// Runs the tests with a core application, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRecentFolders)
#include "test_recent_folders.moc"
