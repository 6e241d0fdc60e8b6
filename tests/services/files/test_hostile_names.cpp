#include "providers/sorting_provider.h"
#include "support/file_tree.h"
#include "support/sorting_runs.h"
#include "support/temp_folder.h"

#include <QSet>
#include <QtTest>

namespace {

struct HostileName
{
    QByteArray name;
    QByteArray folder;   // the category folder it belongs in
    QByteArray numbered; // the name it gets when its own is taken there; empty when that is too long
};

QByteArray repeated(const QByteArray &piece, int times)
{
    return piece.repeated(times);
}

// Names a downloads folder can really hold, every one a different file.
QList<HostileName> hostileNames()
{
    return {
        {"line\nbreak.txt", "Documents", "line\nbreak_1.txt"},
        {"tab\there.jpg", "Pictures", "tab\there_1.jpg"},
        {"back\\slash.pdf", "Documents", "back\\slash_1.pdf"},
        {"\"quoted\" 'name'.png", "Pictures", "\"quoted\" 'name'_1.png"},
        {"-leading-dash.mp3", "Music", "-leading-dash_1.mp3"},
        {"--help.zip", "Archives", "--help_1.zip"},
        {"\r\n\x1b[31mred\x7f.txt", "Documents", "\r\n\x1b[31mred\x7f_1.txt"},
        {"%1%2 %s%n.json", "Code", "%1%2 %s%n_1.json"},
        {"$(touch pwned) *?[a].gif", "Pictures", "$(touch pwned) *?[a]_1.gif"},
        {"emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89.jpg", "Pictures",
         "emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89_1.jpg"},
        // Decomposed and precomposed "café": two names, two files.
        {"cafe\xCC\x81.jpg", "Pictures", "cafe\xCC\x81_1.jpg"},
        {"caf\xC3\xA9.jpg", "Pictures", "caf\xC3\xA9_1.jpg"},
        // A leading byte-order mark, next to the same name without it.
        {"\xEF\xBB\xBFphoto.jpg", "Pictures", "\xEF\xBB\xBFphoto_1.jpg"},
        {"photo.jpg", "Pictures", "photo_1.jpg"},
        // Not UTF-8, next to the name a lossy decoder turns it into.
        {"caf\xE9.jpg", "Pictures", "caf\xE9_1.jpg"},
        {"caf\xEF\xBF\xBD.jpg", "Pictures", "caf\xEF\xBF\xBD_1.jpg"},
        {"\xFF\xFE.zip", "Archives", "\xFF\xFE_1.zip"},
        {"\xED\xA0\x80 surrogate.png", "Pictures", "\xED\xA0\x80 surrogate_1.png"},
        {"bad.\xE9xt", "Others", "bad_1.\xE9xt"},
        {" spaced .jpg", "Pictures", " spaced _1.jpg"},
        {"trailing.jpg ", "Others", "trailing_1.jpg "},
        {"notes.", "Others", "notes_1."},
        {"..jpg", "Pictures", "._1.jpg"},
        {".hidden.mkv", "Videos", ".hidden_1.mkv"},
        {"archive.tar.gz", "Archives", "archive.tar_1.gz"},
        {"UPPER.JPG", "Pictures", "UPPER_1.JPG"},
        // 255 bytes, the longest name a file can have: a numbered form cannot exist.
        {repeated("a", 251) + ".jpg", "Pictures", {}},
        {repeated("\xF0\x9F\x98\x80", 62) + "abc.mp4", "Videos", {}},
        {repeated("\xC3\xBC", 125) + "x.pdf", "Documents", {}},
        // 253 bytes: "_1" still fits.
        {repeated("b", 249) + ".jpg", "Pictures", repeated("b", 249) + "_1.jpg"},
    };
}

} // namespace

class TestHostileNames : public QObject
{
    Q_OBJECT

private slots:
    void everyHostileNameIsSortedExactlyOnceWithItsContent()
    {
        TempFolder temp;
        const QByteArray root = QFile::encodeName(temp.path());
        const QList<HostileName> names = hostileNames();
        SortingProvider provider;

        // Round one: every name is free in its category folder.
        for (const auto &n : names)
            FileTree::write(root + '/' + n.name, "first " + n.name);
        QVERIFY(SortingRuns::chooseFolder(provider, temp.path()));
        QCOMPARE(provider.previewFiles().size(), names.size());
        QSet<QString> planned;
        for (const auto &entry : provider.previewFiles())
            planned.insert(entry.fileName());
        QCOMPARE(planned.size(), names.size()); // no two files share a name in the plan
        SortingRuns::sortForReal(provider);
        QCOMPARE(provider.statusMessage(), QStringLiteral("Successfully sorted %1 files!").arg(names.size()));
        for (const auto &n : names) {
            QVERIFY2(!FileTree::exists(root + '/' + n.name), n.name.toHex().constData());
            QCOMPARE(FileTree::read(root + '/' + n.folder + '/' + n.name), "first " + n.name);
        }

        // Round two: the same names again, each now taken, so each gets its numbered form.
        for (const auto &n : names)
            FileTree::write(root + '/' + n.name, "second " + n.name);
        const auto before = FileTree::byContent(FileTree::snapshot(root));
        QVERIFY(SortingRuns::scanAndSort(provider, temp.path()));
        qsizetype tooLong = 0;
        for (const auto &n : names) {
            if (n.numbered.isEmpty()) {
                ++tooLong;
                QCOMPARE(FileTree::read(root + '/' + n.name), "second " + n.name);
            } else {
                QCOMPARE(FileTree::read(root + '/' + n.folder + '/' + n.numbered), "second " + n.name);
            }
            QCOMPARE(FileTree::read(root + '/' + n.folder + '/' + n.name), "first " + n.name);
        }
        QCOMPARE(provider.statusMessage(),
                 QStringLiteral("Sorted %1 files, %2 failed").arg(names.size() - tooLong).arg(tooLong));

        // Nothing lost, nothing doubled, nothing changed.
        const auto after = FileTree::byContent(FileTree::snapshot(root));
        QCOMPARE(after.keys(), before.keys());
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            QCOMPARE(it.value().size(), 1);
        QCOMPARE(after.size(), 2 * names.size());
    }
};

QTEST_GUILESS_MAIN(TestHostileNames)
#include "test_hostile_names.moc"
