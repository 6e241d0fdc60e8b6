#include "services/files/dialog_folder_path.h"
#include "services/files/file_name_codec.h"
#include "support/temp_folder.h"

#include <QFile>
#include <QtTest>
#include <sys/stat.h>

// Folders whose names are not UTF-8, as a folder dialog hands them back: by a URL that keeps the
// bytes, or by a path in which each such byte became U+FFFD.
class TestDialogFolderPath : public QObject
{
    Q_OBJECT

    static void makeFolder(const QString &path)
    {
        QVERIFY(mkdir(FileNameCodec::encode(path).constData(), 0700) == 0);
    }
    static QString lossy(const QString &path) { return QFile::decodeName(FileNameCodec::encode(path)); }

private slots:
    void findsTheFolderByItsBytes()
    {
        TempFolder temp;
        const QString bad = temp.path() + u'/' + FileNameCodec::decode("caf\xe9");
        const QString inner = bad + u'/' + FileNameCodec::decode("r\xe9sum\xe9s");
        makeFolder(bad);
        makeFolder(inner);
        QVERIFY(lossy(inner) != inner);

        QCOMPARE(DialogFolderPath::resolve(lossy(inner)), inner);
        QCOMPARE(DialogFolderPath::resolve(QUrl(FileNameCodec::toFileUrl(inner))), inner);
        QCOMPARE(DialogFolderPath::resolve(QUrl::fromLocalFile(lossy(bad))), bad);
        // A name that is what it says is taken as it is.
        QCOMPARE(DialogFolderPath::resolve(temp.path()), temp.path());
    }

    void takesNoFolderItCannotTellApart()
    {
        TempFolder temp;
        const QString one = temp.path() + u'/' + FileNameCodec::decode("a\xe9");
        const QString other = temp.path() + u'/' + FileNameCodec::decode("a\xe8");
        makeFolder(one);
        temp.write(FileNameCodec::decode("b\xe9"), "not a folder");
        QCOMPARE(DialogFolderPath::resolve(lossy(temp.path() + u'/' + FileNameCodec::decode("b\xe9"))),
                 std::nullopt);
        QCOMPARE(DialogFolderPath::resolve(lossy(one)), one);
        makeFolder(other);
        QCOMPARE(DialogFolderPath::resolve(lossy(one)), std::nullopt);
        QCOMPARE(DialogFolderPath::resolve(temp.path() + QStringLiteral("/missing")), std::nullopt);
        QCOMPARE(DialogFolderPath::resolve(QUrl(QStringLiteral("https://example.org/a"))), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestDialogFolderPath)
#include "test_dialog_folder_path.moc"
