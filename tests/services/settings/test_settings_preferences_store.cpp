/*
 * Runs the preferences store against real ini files in temporary folders. Loading and writing give
 * tasks that complete on the event loop, which the tests wait for, while reads answer at once from
 * the loaded values. Two helpers turn results into text to compare: outcome() for a read,
 * failureOf() for a task expected to fail. For a restart, a second program writes the file and a
 * new store here reads it.
 */
#include "services/settings/settings_error.h"
#include "services/settings/settings_preferences_store.h"
#include "support/task_failure.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

namespace {

const QString enabledKey = QStringLiteral("auto_sort_enabled");
const QString frequencyKey = QStringLiteral("auto_sort_frequency");
const QString lastRunKey = QStringLiteral("auto_sort_last_run");

// QSettings gives the keys of the General section without a section prefix, so the tests read them
// by their bare names.
QByteArray iniWith(const QByteArray &lines)
{
    return "[General]\n" + lines;
}

// What a read gives, or the text of its failure.
template <typename Read> QString outcome(Read read)
{
    // The read must give an optional. Booleans and absence come out in angle brackets, so that a
    // stored text stays distinct from them: key=true gives a bracketed word from readBool but the
    // bare word from readString. A SettingsError becomes its message; another exception passes
    // through and fails the test.
    try {
        const auto value = read();
        if (!value)
            return QStringLiteral("<absent>");
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, bool>)
            return *value ? QStringLiteral("<true>") : QStringLiteral("<false>");
        else
            return *value;
    } catch (const SettingsError &error) {
        return error.message();
    }
}

} // namespace

class TestSettingsPreferencesStore : public QObject
{
    Q_OBJECT

private slots:
    void loadsOnceForEveryRequest()
    {
        TempFolder folder;
        const QString file = folder.write("settings.ini", iniWith("auto_sort_frequency=weekly\n"));
        SettingsPreferencesStore store(file);
        // Both requests are made before the event loop has run, and the second is waited for
        // first, so neither may depend on the order of waiting.
        QCoro::Task<> first = store.load();
        QCoro::Task<> second = store.load();
        QVERIFY(!first.isReady());
        QCoro::waitFor(second);
        QCoro::waitFor(first);
        QCOMPARE(store.readString(frequencyKey), QStringLiteral("weekly"));

        // The file changes behind the loaded store. The later request must not read it again, so
        // the value stays weekly.
        folder.write("settings.ini", iniWith("auto_sort_frequency=daily\n"));
        QCoro::Task<> later = store.load();
        QVERIFY2(!later.isReady(), "a request completes on the event loop, also once the values are loaded");
        QCoro::waitFor(later);
        QCOMPARE(store.readString(frequencyKey), QStringLiteral("weekly"));
    }

    void readsTellTheKinds_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("asBoolean");
        QTest::addColumn<QString>("asText");

        const QString notABoolean = QStringLiteral("The stored value of 'key' is not a boolean");
        const QString notAText = QStringLiteral("The stored value of 'key' is not a text");
        QTest::newRow("absent") << QByteArray("other=1") << "<absent>"
                                << "<absent>";
        QTest::newRow("true") << QByteArray("key=true") << "<true>"
                              << "true";
        QTest::newRow("false") << QByteArray("key=false") << "<false>"
                               << "false";
        QTest::newRow("TRUE") << QByteArray("key=TRUE") << notABoolean << "TRUE";
        QTest::newRow("yes") << QByteArray("key=yes") << notABoolean << "yes";
        QTest::newRow("1") << QByteArray("key=1") << notABoolean << "1";
        // An empty value is stored all the same: it reads as an empty text, not as absent.
        QTest::newRow("empty") << QByteArray("key=") << notABoolean << "";
        QTest::newRow("list") << QByteArray("key=a, b") << notABoolean << notAText;
        QTest::newRow("bytes") << QByteArray("key=@ByteArray(x)") << notABoolean << notAText;
    }

    void readsTellTheKinds()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, asBoolean);
        QFETCH(QString, asText);
        TempFolder folder;
        SettingsPreferencesStore store(folder.write("settings.ini", iniWith(line + '\n')));
        QCoro::waitFor(store.load());
        // Both reads use the one loaded store, so a read that fails must leave the value for the
        // next: key=yes fails as a boolean, then gives yes as a text.
        QCOMPARE(outcome([&] { return store.readBool(QStringLiteral("key")); }), asBoolean);
        QCOMPARE(outcome([&] { return store.readString(QStringLiteral("key")); }), asText);
    }

    void writesAreSeenAtOnceAndSurviveARestart()
    {
        TempFolder folder;
        const QString file = folder.filePath("config/settings.ini");
        {
            SettingsPreferencesStore store(file);
            QCoro::waitFor(store.load());
            // The task is kept and not yet waited for. The value can be read already, but the file
            // must not appear before the event loop has run.
            QCoro::Task<> writing = store.writeString(lastRunKey, QStringLiteral("2024-07-01T12:00:00.000"));
            QCOMPARE(store.readString(lastRunKey), QStringLiteral("2024-07-01T12:00:00.000"));
            QVERIFY(!folder.exists("config/settings.ini"));
            QCoro::waitFor(writing);
            QVERIFY(
                folder.read("config/settings.ini").contains("auto_sort_last_run=2024-07-01T12:00:00.000"));
        }
        // Qt keeps what this process wrote in a cache with its kinds; only another process reads
        // the file as a later start of the program would.
        QProcess writer;
        // Three triples of key, kind and value follow the file's path. The writer loads the file
        // before it writes, so the time stored above must still be there afterwards.
        writer.start(QStringLiteral(PREFERENCES_WRITER), {file, enabledKey, "bool", "true", frequencyKey,
                                                          "text", "weekly", "other", "bool", "false"});
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitCode(), 0);

        SettingsPreferencesStore restarted(file);
        QCoro::waitFor(restarted.load());
        QCOMPARE(restarted.readBool(enabledKey), true);
        QCOMPARE(restarted.readBool(QStringLiteral("other")), false);
        QCOMPARE(restarted.readString(frequencyKey), QStringLiteral("weekly"));
        QCOMPARE(restarted.readString(lastRunKey), QStringLiteral("2024-07-01T12:00:00.000"));
    }

    void aFailedSaveLeavesTheStoredValue()
    {
        TempFolder folder;
        const QString file =
            folder.write("config/settings.ini", iniWith("auto_sort_last_run=2024-07-01T12:00:00.000\n"));
        SettingsPreferencesStore store(file);
        QCoro::waitFor(store.load());

        // A folder in the file's place: nothing can be saved there, not even by root.
        QVERIFY(QDir(folder.path()).rename("config/settings.ini", "config/moved.ini"));
        folder.makeFolder("config/settings.ini");
        const QString failure = QStringLiteral("Cannot save the preferences file '%1'").arg(file);
        QCOMPARE(failureOf(store.writeString(lastRunKey, QStringLiteral("2024-07-02T12:00:00.000"))),
                 failure);
        // The new value is taken back after the failed save: July 1 is read again, not July 2.
        QCOMPARE(store.readString(lastRunKey), QStringLiteral("2024-07-01T12:00:00.000"));
        QCOMPARE(failureOf(store.writeBool(enabledKey, true)), failure);
        // This key had no stored value before, so taking the write back makes it absent again and
        // not false.
        QCOMPARE(store.readBool(enabledKey), std::nullopt);

        // The value that could not be saved stays unsaved when a later save succeeds.
        QVERIFY(QDir(folder.path()).rmdir("config/settings.ini"));
        QVERIFY(QDir(folder.path()).rename("config/moved.ini", "config/settings.ini"));
        // This save succeeds, and would bring the two failed values into the file if the store
        // still held them as pending.
        QCoro::waitFor(store.writeString(frequencyKey, QStringLiteral("daily")));
        const QByteArray saved = folder.read("config/settings.ini");
        QVERIFY2(saved.contains("auto_sort_last_run=2024-07-01T12:00:00.000"), saved);
        QVERIFY2(!saved.contains("auto_sort_enabled"), saved);
        QVERIFY2(saved.contains("auto_sort_frequency=daily"), saved);
    }

    void aFailedLoadFailsEveryRequest()
    {
        TempFolder folder;
        const QString file = folder.makeFolder("settings.ini");
        SettingsPreferencesStore store(file);
        const QString failure = QStringLiteral("Cannot read the preferences file '%1'").arg(file);
        QCOMPARE(failureOf(store.load()), failure);
        // The second request must give the same failure again, and neither succeed without values
        // nor wait forever.
        QCOMPARE(failureOf(store.load()), failure);
    }
};

QTEST_GUILESS_MAIN(TestSettingsPreferencesStore)
#include "test_settings_preferences_store.moc"
