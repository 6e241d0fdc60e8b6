/*
 * Passes strings a user might type or paste to TypedFolderPath::resolve and compares the outcome
 * with either a folder or a sentence saying what is wrong. Each test makes its own TempFolder and
 * hands over its path as the home folder, so ~ in the input and in the messages means that folder
 * and not the real home. The data tables cannot know that path, so they write HOME and the test
 * bodies replace it just before the call. An accepted path leaves the problem empty, and a refused
 * one leaves the folder unset.
 */
#include "services/files/file_name_codec.h"
#include "services/files/typed_folder_path.h"
#include "support/file_privileges.h"
#include "support/temp_folder.h"

#include <QFile>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

class TestTypedFolderPath : public QObject
{
    Q_OBJECT

private slots:
    void takesAFolderHoweverItIsWritten_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("folder"); // below the test's home
        QTest::newRow("from the root") << "HOME/Downloads"
                                       << "/Downloads";
        QTest::newRow("with a trailing slash") << "HOME/Downloads/"
                                               << "/Downloads";
        QTest::newRow("with dots") << "HOME/Music/../Downloads/./"
                                   << "/Downloads";
        // The two literals join into //HOME//Downloads. The home path brings its own leading
        // slash, so the typed path starts with three slashes and has two more further on.
        QTest::newRow("with doubled slashes") << "/"
                                                 "/HOME//Downloads"
                                              << "/Downloads";
        QTest::newRow("from home") << "~/Downloads"
                                   << "/Downloads";
        QTest::newRow("home itself") << "~"
                                     << "";
        QTest::newRow("pasted with a line break") << "  HOME/Downloads\n"
                                                  << "/Downloads";
        // Limits the trimming that the row before asks for: spaces in front and a final line break
        // go, but a space that ends an existing folder's name stays.
        QTest::newRow("a name ending in a space") << "HOME/Space "
                                                  << "/Space ";
        QTest::newRow("a file URL") << "file://HOME/My%20Files"
                                    << "/My Files";
        QTest::newRow("a file URL with letters unescaped") << "file://HOME/Café"
                                                           << "/Café";
    }

    void takesAFolderHoweverItIsWritten()
    {
        QFETCH(QString, typed);
        QFETCH(QString, folder);
        TempFolder home;
        home.makeFolder("Downloads");
        home.makeFolder("Music");
        home.makeFolder("My Files");
        home.makeFolder("Space ");
        home.makeFolder("Café");
        const TypedFolderPath::Outcome outcome =
            TypedFolderPath::resolve(typed.replace(QStringLiteral("HOME"), home.path()), home.path());
        QCOMPARE(outcome.problem, QString());
        QCOMPARE(outcome.folder, home.path() + folder);
    }

    void aFolderNotNamedInUtf8ComesThroughAPastedUrlByteForByte()
    {
        TempFolder home;
        // The bytes \xe9 before a space and \xff are not valid UTF-8, so decoding the URL as
        // ordinary text would lose them and lead to another name.
        const QByteArray bytes = QFile::encodeName(home.path()) + "/caf\xe9 \xff";
        QVERIFY(::mkdir(bytes.constData(), 0700) == 0);
        const TypedFolderPath::Outcome outcome =
            TypedFolderPath::resolve(QStringLiteral("file://") + home.path() + "/caf%E9%20%FF", home.path());
        QVERIFY(outcome.folder);
        QCOMPARE(FileNameCodec::encode(*outcome.folder), bytes);
        // The text the field then shows, typed back, is the same folder.
        QCOMPARE(TypedFolderPath::resolve(*outcome.folder, home.path()).folder, outcome.folder);
    }

    void aWrongPathSaysWhy_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty") << "  "
                               << "Type the path of a folder, such as ~/Downloads";
        QTest::newRow("relative") << "Downloads"
                                  << "Type the whole path of the folder, from / or from ~ (your home folder)";
        QTest::newRow("another user's home")
            << "~root"
            << "Type the whole path of the folder, from / or from ~ (your home folder)";
        QTest::newRow("missing") << "~/Dowloads"
                                 << "There is no folder named “Dowloads” in ~";
        // The message names the first part that is missing, Nope, and not the last, Still. The
        // home path typed in full is shortened to ~.
        QTest::newRow("missing on the way") << "HOME/Nope/Deeper/Still"
                                            << "There is no folder named “Nope” in ~";
        QTest::newRow("a file") << "~/notes.txt"
                                << "~/notes.txt is a file, not a folder";
        QTest::newRow("a file on the way") << "~/notes.txt/inner"
                                           << "~/notes.txt is a file, not a folder";
        // The part after the two slashes is a host here, so the URL names a folder of another
        // machine.
        QTest::newRow("another computer's") << "file://server/share"
                                            << "file://server/share is not a folder on this computer";
        QTest::newRow("a web address")
            << "https://example.org/"
            << "Type the whole path of the folder, from / or from ~ (your home folder)";
        QTest::newRow("the system's") << "/etc"
                                      << "/etc is a folder of the system: Tidora does not sort it";
        QTest::newRow("the root") << "/"
                                  << "/ is a folder of the system: Tidora does not sort it";
    }

    void aWrongPathSaysWhy()
    {
        QFETCH(QString, typed);
        QFETCH(QString, problem);
        TempFolder home;
        home.write("notes.txt");
        const TypedFolderPath::Outcome outcome =
            TypedFolderPath::resolve(typed.replace(QStringLiteral("HOME"), home.path()), home.path());
        QCOMPARE(outcome.folder, std::nullopt);
        QCOMPARE(outcome.problem, problem);
    }

    void aFolderTheUserMayNotReadSaysSo()
    {
        TempFolder home;
        const QString locked = home.makeFolder("Locked");
        home.makeFolder("Locked/Inside");
        // Comes after Inside is made, since an ordinary user cannot create anything in a folder
        // with mode 0.
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
        // Mode bits do not stop a process with root's privileges, so both refusals below depend on
        // this object, which lives until the test ends.
        const WithoutFilePrivileges asUser;
        QCOMPARE(TypedFolderPath::resolve(locked, home.path()).problem,
                 QStringLiteral("You may not read ~/Locked: its owner has not allowed it"));
        // Reaching Inside needs search permission on Locked, so the message blames Locked and says
        // open, where listing Locked itself says read.
        QCOMPARE(TypedFolderPath::resolve(locked + "/Inside", home.path()).problem,
                 QStringLiteral("You may not open ~/Locked: its owner has not allowed it"));
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0700) == 0);
    }
};

QTEST_GUILESS_MAIN(TestTypedFolderPath)
#include "test_typed_folder_path.moc"
