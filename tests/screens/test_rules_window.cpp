/*
 * Drives a real rules window with synthetic key presses, clicks and model moves, then checks what
 * reaches the editor's draft, the preview and the rules file on disk. Before each test, init()
 * writes a rules file and two sample files into fresh temporary folders, builds the editor over
 * them and the window over the editor, and waits for a first preview. The tests read the preview
 * by file name through cell(), and use waitForPreview() to wait until the editor's generation
 * counter has passed a value noted earlier.
 */
#include "providers/rules_editor.h"
#include "screens/rules_window.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"
#include "widgets/category_editor.h"
#include "widgets/rule_form.h"
#include "widgets/rule_preview_model.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Midnight UTC of a fixed day, given to the editor through a ManualClock so that it is not handed
// the real time.
const Clock::Instant now{std::chrono::sys_days{std::chrono::year{2026} / 6 / 1}};

// The tests address these rules by index, so their order matters: 0 is "Invoices", 1 is "Disk
// images". The sample disk.iso fails the name pattern of the first and is taken by the extension
// of the second.
const QByteArray twoRules = R"([[rule]]
name = "Invoices"
names = ["invoice-*"]
destination = "Documents/Invoices"

[[rule]]
name = "Disk images"
extensions = ["iso"]
destination = "Installers"
)";

} // namespace

class TestRulesWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_config = std::make_unique<TempFolder>();
        m_folder = std::make_unique<TempFolder>();
        m_config->write(QStringLiteral("tidora/rules.toml"), twoRules);
        m_folder->write(QStringLiteral("invoice-7.pdf"));
        m_folder->write(QStringLiteral("disk.iso"));
        m_editor = std::make_unique<RulesEditor>(m_config->filePath(QStringLiteral("tidora/rules.toml")),
                                                 std::make_shared<ManualClock>(now));
        m_editor->setPreviewFolder(m_folder->path());
        m_window = std::make_unique<RulesWindow>(*m_editor);
        m_window->show();
        m_window->activateWindow();
        // Widgets get keyboard focus only in an active window, and the tests rely on hasFocus()
        // and QApplication::focusWidget(). A failure here makes Qt Test skip the test function.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QVERIFY(waitForPreview(0));
    }

    void cleanup()
    {
        // The window was built on a reference to the editor, so it has to go first.
        m_window.reset();
        m_editor.reset();
    }

    // Typing a destination moves the file's row in the preview to it, and says why the rule above
    // did not take the other file.
    void typingUpdatesThePreview()
    {
        QCOMPARE(cell(QStringLiteral("disk.iso"), RulePreviewModel::destinationColumn),
                 QStringLiteral("\u2192 Installers"));
        QVERIFY(cell(QStringLiteral("disk.iso"), RulePreviewModel::whyColumn)
                    .contains(QStringLiteral("Invoices: names")));
        m_window->ruleList()->setCurrentRow(1);
        QLineEdit *destination = m_window->form()->destinationField();
        destination->setFocus();
        destination->selectAll();
        // Noted before the first key press, so that a preview finished while typing still counts
        // as newer.
        const quint64 before = m_editor->previewGeneration();
        QTest::keyClicks(destination, QStringLiteral("Setup/ISO"));
        QVERIFY(waitForPreview(before));
        // The text arrives one key at a time, so the first newer preview may still show a part of
        // it, such as "Setup/I". This polls until the whole destination is there.
        QVERIFY(QTest::qWaitFor([&] {
            return cell(QStringLiteral("disk.iso"), RulePreviewModel::destinationColumn) ==
                   u"\u2192 Setup/ISO";
        }));
        QCOMPARE(m_editor->draft().rules[1].destination, QStringLiteral("Setup/ISO"));
        QVERIFY(destination->hasFocus());
    }

    // An absolute destination is refused with the rule named; the preview stays on the last
    // good rules and nothing can be saved until it is mended.
    void anErrorKeepsTheLastGoodRules()
    {
        m_window->ruleList()->setCurrentRow(1);
        QLineEdit *destination = m_window->form()->destinationField();
        destination->setFocus();
        destination->selectAll();
        QTest::keyClicks(destination, QStringLiteral("/Out"));
        QVERIFY(m_window->problemLabel()->isVisible());
        QVERIFY2(m_window->problemLabel()->text().contains(QStringLiteral("Disk images")),
                 qPrintable(m_window->problemLabel()->text()));
        // Nothing signals that a preview did not change, so this leaves time for a wrong one to
        // arrive before the row is compared.
        QTest::qWait(100);
        QCOMPARE(cell(QStringLiteral("disk.iso"), RulePreviewModel::destinationColumn),
                 QStringLiteral("\u2192 Installers"));
        // The shortcut goes to whichever widget has the focus, as a user's would. The file is then
        // loaded again from disk, so the check sees what was saved and not the draft.
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::Save);
        QCOMPARE(RuleSet::load(m_editor->filePath()).ruleSet->rules()[1].destination->text(),
                 QStringLiteral("Installers"));

        destination->selectAll();
        QTest::keyClicks(destination, QStringLiteral("Out"));
        QVERIFY(!m_window->problemLabel()->isVisible());
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::Save);
        QCOMPARE(RuleSet::load(m_editor->filePath()).ruleSet->rules()[1].destination->text(),
                 QStringLiteral("Out"));
    }

    // Rules are reordered by the keyboard and by dragging, duplicated and removed; a rule below its
    // copy is flagged.
    void rulesAreReorderedDuplicatedAndRemoved()
    {
        QListWidget *list = m_window->ruleList();
        list->setFocus();
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(m_editor->draft().rules[0].name, QStringLiteral("Disk images"));
        QCOMPARE(list->currentRow(), 1);
        QVERIFY(list->item(0)->text().endsWith(QStringLiteral("Disk images")));

        // The current row is 1, so the copy goes in at row 2 and becomes current. The remove
        // button below therefore takes away the copy and leaves the original.
        m_window->findChild<QPushButton *>(QStringLiteral("duplicateRule"))->click();
        QCOMPARE(m_editor->draft().rules.size(), 3);
        QCOMPARE(list->currentRow(), 2);
        QVERIFY(m_window->flagLabel()->isVisible());
        QVERIFY(m_window->flagLabel()->text().contains(QStringLiteral("never takes a file")));
        m_window->findChild<QPushButton *>(QStringLiteral("removeRule"))->click();
        QCOMPARE(m_editor->draft().rules.size(), 2);
        QVERIFY(!m_window->flagLabel()->isVisible());

        // A drag moves the list's row as a drop does, below the row it is dropped on.
        QVERIFY(list->model()->moveRow(QModelIndex(), 0, QModelIndex(), 2));
        // moveRow() takes the row to insert before, counted before the move, so 0 to 2 ends at row
        // 1 and the two rules swap.
        QCOMPARE(m_editor->draft().rules[0].name, QStringLiteral("Invoices"));
        QCOMPARE(m_editor->draft().rules[1].name, QStringLiteral("Disk images"));
    }

    // Changing a built-in category's extensions writes only those; "Restore defaults" takes them back.
    void builtInCategoriesChangeTheirExtensions()
    {
        QTableWidget *table = m_window->categories()->table();
        QTableWidgetItem *images = table->item(0, 4);
        QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));
        images->setText(QStringLiteral("jpg, heic"));
        QCOMPARE(m_editor->draft().categories.size(), 1);
        QCOMPARE(m_editor->draft().categories[0].value(QStringLiteral("extensions")),
                 QStringLiteral("jpg, heic"));
        QVERIFY(m_editor->problems().isEmpty());
        // The typed list leaves out png, so that extension falls to "Others". Addresses are
        // compared, so both lookups must give the same category object.
        QCOMPARE(&m_editor->ruleSet()->categoryForExtension(u"png"),
                 m_editor->ruleSet()->categoryNamed(u"Others"));
        m_window->findChild<QPushButton *>(QStringLiteral("restoreDefaults"))->click();
        QVERIFY(m_editor->draft().categories.isEmpty());
        QCOMPARE(table->item(0, 4)->text().contains(QStringLiteral("png")), true);
    }

private:
    // Runs the event loop while it waits, and returns false if the counter has not passed the
    // given value within five seconds.
    bool waitForPreview(quint64 after)
    {
        return QTest::qWaitFor([&] { return m_editor->previewGeneration() > after; }, 5000);
    }

    // Searches by name, so no test depends on the row order. A file that is not listed gives an
    // empty string, which fails the caller's comparison.
    QString cell(const QString &file, int column) const
    {
        RulePreviewModel *model = m_window->preview();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, RulePreviewModel::fileColumn).data().toString() == file)
                return model->index(row, column).data().toString();
        }
        return {};
    }

    // Members are destroyed in reverse order, so the folders outlive the editor and window that
    // use them.
    std::unique_ptr<TempFolder> m_config;
    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<RulesEditor> m_editor;
    std::unique_ptr<RulesWindow> m_window;
};

QTEST_MAIN(TestRulesWindow)
#include "test_rules_window.moc"
