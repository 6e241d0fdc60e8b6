/*
 * Checks RulesEditor as the object behind a rule window: a draft is edited in memory, checked on
 * each edit made here, shown as a preview over a sample folder, and written to the rule file only
 * by save(). The preview is computed in the background and counted by a generation number, so
 * tests wait for that number to grow before they read rows. Problems, by contrast, can be read
 * right after the edit. The file on disk is watched too, and whether the draft has unsaved edits
 * decides if a change there is loaded or merely announced.
 */
#include "providers/rules_editor.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A fixed time for the editor's clock, so that its idea of "now" does not vary between test runs.
const Clock::Instant now{std::chrono::sys_days{std::chrono::year{2026} / 6 / 1}};

// Of the files init() writes, the pattern matches invoice-1.pdf alone. The broken-edit test also
// starts from this rule and spoils only its destination.
RuleDraft invoices()
{
    RuleDraft rule;
    rule.name = QStringLiteral("Invoices");
    rule.conditions.append({QStringLiteral("names"), QStringLiteral("invoice-*"), DraftEntry::Form::list});
    rule.destination = QStringLiteral("Documents/Invoices");
    return rule;
}

// The preview's rows by file name: the rule's number (-1 for none) and where the file goes.
QMap<QString, QString> placements(const RulesEditor &editor)
{
    QMap<QString, QString> out;
    for (const RulePreviewRow &row : editor.previewRows()) {
        const Placement &placement = row.explanation.placement;
        // With invoices() as rule 0, invoice-1.pdf gives "0 Documents/Invoices". A file the
        // presets place has -1 with a folder, and README, which nothing takes, gives "-1 stays".
        out.insert(row.fileName, placement.outcome == Placement::Outcome::moved
                                     ? QStringLiteral("%1 %2").arg(placement.rule).arg(placement.destination)
                                     : QStringLiteral("%1 stays").arg(placement.rule));
    }
    return out;
}

// Pass the generation read before the edit: a number read afterwards may already include the new
// preview, and the wait would then run into its timeout.
bool waitForPreview(RulesEditor &editor, quint64 after)
{
    return QTest::qWaitFor([&] { return editor.previewGeneration() > after; }, 5000);
}

} // namespace

class TestRulesEditor : public QObject
{
    Q_OBJECT

private slots:
    // Each test gets new folders. The rule file is only named here, not written, so an editor
    // starts without one unless the test creates it first. The hidden file is there to be absent
    // from the preview.
    void init()
    {
        m_config = std::make_unique<TempFolder>();
        m_folder = std::make_unique<TempFolder>();
        m_file = m_config->filePath(QStringLiteral("tidora/rules.toml"));
        for (const char *name : {"invoice-1.pdf", "notes.txt", "photo.jpg", "README", ".hidden.pdf"})
            m_folder->write(QString::fromLatin1(name));
    }

    // Every file of the folder but hidden ones is explained, and an edit changes the preview.
    void thePreviewFollowsEveryEdit()
    {
        RulesEditor editor(m_file, std::make_shared<ManualClock>(now));
        editor.setPreviewFolder(m_folder->path());
        QVERIFY(waitForPreview(editor, 0));
        QCOMPARE(placements(editor),
                 (QMap<QString, QString>{{QStringLiteral("README"), QStringLiteral("-1 stays")},
                                         {QStringLiteral("invoice-1.pdf"), QStringLiteral("-1 Documents")},
                                         {QStringLiteral("notes.txt"), QStringLiteral("-1 Documents")},
                                         {QStringLiteral("photo.jpg"), QStringLiteral("-1 Pictures")}}));
        editor.addRule();
        editor.setRule(0, invoices());
        QVERIFY(editor.isModified());
        QVERIFY(waitForPreview(editor, 1));
        QCOMPARE(placements(editor).value(QStringLiteral("invoice-1.pdf")),
                 QStringLiteral("0 Documents/Invoices"));
        // Unticking the presets leaves every file no rule takes in place, once there are rules.
        const quint64 before = editor.previewGeneration();
        editor.setUseSmartPresets(false);
        QVERIFY(waitForPreview(editor, before));
        QCOMPARE(placements(editor).value(QStringLiteral("photo.jpg")), QStringLiteral("-1 stays"));
        // The explanation also lists a rule that did not match, with the outcome of its
        // conditions. The row has to belong to a file other than invoice-1.pdf, for which the
        // names condition would hold.
        const RuleCheck check = editor.previewRows()[2].explanation.checks.value(0);
        QCOMPARE(check.conditions.value(0).held, false);
    }

    // A rule that cannot be read names itself, cannot be saved, and leaves the preview on the last
    // good rules; mending it brings the preview back to the edits.
    void aBrokenEditKeepsTheLastGoodRules()
    {
        RulesEditor editor(m_file, std::make_shared<ManualClock>(now));
        editor.setPreviewFolder(m_folder->path());
        editor.addRule();
        editor.setRule(0, invoices());
        QVERIFY(waitForPreview(editor, 0));
        // Keeps the pointer, not a copy of the rules: the comparison after the broken edit passes
        // only if the editor still hands out the very same RuleSet object.
        const std::shared_ptr<const RuleSet> good = editor.ruleSet();

        RuleDraft broken = invoices();
        broken.destination = QStringLiteral("../Elsewhere");
        editor.setRule(0, broken);
        // No wait is needed, because setRule() checks the draft before it returns.
        QCOMPARE(editor.problems().size(), 1);
        QCOMPARE(editor.problems().first().rule, 0);
        QVERIFY2(editor.problems().first().message.contains(QStringLiteral("Invoices")),
                 qPrintable(editor.problems().first().message));
        QCOMPARE(editor.ruleSet(), good);
        // save() returns a problem, so a value means that nothing was saved. The file did not
        // exist before, which lets the next line prove that the refused draft left no trace on
        // disk.
        QVERIFY(editor.save().has_value());
        QVERIFY(!QFile::exists(m_file));

        editor.setRule(0, invoices());
        QVERIFY(editor.problems().isEmpty());
        QVERIFY(!editor.save().has_value());
        // Reads the file back through RuleSet::load() rather than the editor, so the check covers
        // what is really on disk.
        const RuleSet::Loaded saved = RuleSet::load(m_file);
        QVERIFY(saved.ruleSet);
        QCOMPARE(saved.ruleSet->rules().first().name, QStringLiteral("Invoices"));
        QVERIFY(!editor.isModified());
    }

    // A file changed on disk is taken at once while nothing is edited, and offered while something is.
    void aFileChangedOnDiskIsPickedUp()
    {
        m_config->write(QStringLiteral("tidora/rules.toml"),
                        "[[rule]]\nname = \"First\"\nextensions = [\"iso\"]\ndestination = \"Images\"\n");
        RulesEditor editor(m_file, std::make_shared<ManualClock>(now));
        QCOMPARE(editor.draft().rules.first().name, QStringLiteral("First"));

        // Removing the file first makes the change a new file at the same path instead of new
        // content in the old one.
        QFile::remove(m_file);
        m_config->write(QStringLiteral("tidora/rules.toml"),
                        "[[rule]]\nname = \"Second\"\nextensions = [\"iso\"]\ndestination = \"Images\"\n");
        // The draft may have no rules for a moment between the removal and the rewrite; value(0)
        // then gives an empty rule where first() would be invalid.
        QVERIFY(QTest::qWaitFor([&] { return editor.draft().rules.value(0).name == u"Second"; }, 5000));

        // The copy is an unsaved edit. From here on a change on disk must leave the two draft
        // rules alone and only set changedOnDisk(), until reload() drops the edits and takes the
        // file, now empty.
        editor.duplicateRule(0);
        QCOMPARE(editor.draft().rules.size(), 2);
        m_config->write(QStringLiteral("tidora/rules.toml"), "");
        QVERIFY(QTest::qWaitFor([&] { return editor.changedOnDisk(); }, 5000));
        QCOMPARE(editor.draft().rules.size(), 2);
        editor.reload();
        QVERIFY(editor.draft().rules.isEmpty());
        QVERIFY(!editor.changedOnDisk());
    }

    // What a run would refuse in the file on disk is said when the window opens.
    void aFileThatRunsRefuseIsSaidSo()
    {
        m_config->write(QStringLiteral("tidora/rules.toml"),
                        "[[rule]]\nname = \"Bad\"\ndestination = \"/etc\"\n");
        RulesEditor editor(m_file, std::make_shared<ManualClock>(now));
        QVERIFY(editor.fileProblem().has_value());
        QVERIFY2(editor.fileProblem()->startsWith(m_file + QStringLiteral(":3:")),
                 qPrintable(*editor.fileProblem()));
        QCOMPARE(editor.draft().rules.first().destination, QStringLiteral("/etc"));
    }

private:
    std::unique_ptr<TempFolder> m_config;
    std::unique_ptr<TempFolder> m_folder;
    QString m_file;
};

QTEST_GUILESS_MAIN(TestRulesEditor)
#include "test_rules_editor.moc"
