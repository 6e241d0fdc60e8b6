/*
 * Checks how FileCategoryConfig turns a file extension into a category record, and what its table
 * of records holds. Qt Test runs lookup() once for each row that lookup_data() adds, comparing
 * display names. The table test walks the records themselves and feeds their extensions back into
 * the lookup, so that table and lookup are held to each other by address and not by equal text.
 */
#include "models/file_category.h"

#include <QtTest>

class TestFileCategory : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("displayName");
        QTest::newRow("dotted upper") << ".JPG"
                                      << "Images";
        QTest::newRow("upper") << "JPG"
                               << "Images";
        QTest::newRow("lower") << "jpg"
                               << "Images";
        QTest::newRow("two dots") << "..jpg"
                                  << "Images";
        QTest::newRow("JPEG") << "JPEG"
                              << "Images";
        QTest::newRow("TIFF") << "TIFF"
                              << "Images";
        // Only listed spellings match: case is ignored, as TIFF above shows, but tif does not
        // stand in for it and falls through to Others.
        QTest::newRow("tif") << "tif"
                             << "Others";
        QTest::newRow("empty") << ""
                               << "Others";
        QTest::newRow("one dot") << "."
                                 << "Others";
        QTest::newRow("three dots") << "..."
                                    << "Others";
        // Leading dots are dropped, but the rest is matched whole: tar.gz is not cut down to gz,
        // so a caller must pass just the last part of a name.
        QTest::newRow("inner dot") << "tar.gz"
                                   << "Others";
        QTest::newRow("gz") << ".gz"
                            << "Archives";
        QTest::newRow("M4A") << "M4A"
                             << "Audio";
        QTest::newRow("m4v") << "m4v"
                             << "Videos";
        QTest::newRow("c") << "c"
                           << "Code";
        QTest::newRow("h") << "h"
                           << "Code";
        QTest::newRow("cs") << "cs"
                            << "Others";
        QTest::newRow("leading space") << " jpg"
                                       << "Others";
        QTest::newRow("csv") << ".csv"
                             << "Documents";
        QTest::newRow("tsx") << "tsx"
                             << "Code";
    }

    void lookup()
    {
        QFETCH(QString, extension);
        QFETCH(QString, displayName);
        QCOMPARE(FileCategoryConfig::getCategoryForExtension(extension).displayName, displayName);
    }

    void tableIsConstantAndComplete()
    {
        const auto first = FileCategoryConfig::allCategories();
        auto second = FileCategoryConfig::allCategories();
        QCOMPARE(first.size(), 7);
        QVERIFY(&first != &second);
        QCOMPARE(first, second); // the same records, by address
        second.removeFirst();
        QCOMPARE(FileCategoryConfig::allCategories().size(), 7);

        QStringList folders;
        int extensions = 0;
        QSet<QString> seen;
        for (const auto *record : first) {
            folders << record->folderName;
            extensions += int(record->extensions.size());
            for (const auto &extension : record->extensions) {
                // An extension listed in two records fails here, since the lookup can answer with
                // one of them only.
                QVERIFY2(!seen.contains(extension), qPrintable(extension));
                seen.insert(extension);
                QCOMPARE(&FileCategoryConfig::getCategoryForExtension(extension), record);
            }
        }
        QCOMPARE(folders,
                 (QStringList{"Pictures", "Documents", "Videos", "Archives", "Music", "Code", "Others"}));
        QCOMPARE(extensions, 72);
        // An unlisted extension gets the last record, so Others must stay at the end of the table.
        QCOMPARE(&FileCategoryConfig::getCategoryForExtension(u"xyz"), first.last());
        // Display and folder names can differ: this record shows as Audio but sorts into Music.
        QCOMPARE(first.at(4)->displayName, QStringLiteral("Audio"));
        QCOMPARE(first.at(0)->color, quint32(0xFF4CAF50));
    }
};

QTEST_GUILESS_MAIN(TestFileCategory)
#include "test_file_category.moc"
