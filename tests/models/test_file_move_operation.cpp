/*
 * Checks what a FileMoveOperation works out from its folder, file name, category and size: the
 * size as text, and the source and destination paths. formattedSize() runs once per row of its
 * data function; the last test builds one operation and reads it back.
 */
#include "models/file_move_operation.h"

#include <QtTest>

class TestFileMoveOperation : public QObject
{
    Q_OBJECT

private slots:
    void formattedSize_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        const qint64 gb = 1073741824;
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1075 rounds down") << qint64(1075) << "1.0 KB";
        // 1280 / 1024 is exactly 1.25 and must give 1.3, so halves go up; 1075 / 1024 is about
        // 1.0498 and gives 1.0.
        QTest::newRow("1280 tie rounds up") << qint64(1280) << "1.3 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        // The unit is picked from the byte count before rounding: one byte short of 1 MB is about
        // 1023.999 KB, shown as 1024.0 KB.
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1073741823") << qint64(1073741823) << "1024.0 MB";
        QTest::newRow("1 GB") << gb << "1.0 GB";
        QTest::newRow("5 GB") << 5 * gb << "5.0 GB";
        QTest::newRow("1024 GB") << 1024 * gb << "1024.0 GB";
        QTest::newRow("2.25 MB tie") << qint64(2359296) << "2.3 MB";
    }

    void formattedSize()
    {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        const auto &category = FileCategoryConfig::getCategoryForExtension(u"jpg");
        QCOMPARE(FileMoveOperation("/f", "a.jpg", category, size).formattedSize(), text);
    }

    void pathsAndCategory()
    {
        const auto &category = FileCategoryConfig::getCategoryForExtension(u".mp3");
        // The folder ends in a slash, which the joined paths below must not double.
        const FileMoveOperation op("/home/u/Downloads/", "song.mp3", category, 3);
        QCOMPARE(op.fileName(), QStringLiteral("song.mp3"));
        QCOMPARE(op.sourcePath(), QStringLiteral("/home/u/Downloads/song.mp3"));
        QCOMPARE(op.destinationPath(), QStringLiteral("/home/u/Downloads/Music/song.mp3"));
        QCOMPARE(&op.category(), &category);
        QCOMPARE(op.fileSize(), qint64(3));
    }
};

QTEST_GUILESS_MAIN(TestFileMoveOperation)
#include "test_file_move_operation.moc"
