/*
 * Checks the editable form of a rule file and the lint over a parsed rule set. The draft tests
 * turn TOML into a RuleFileDraft, write it out with toToml() and read that text again, comparing
 * the drafts and also the RuleSet parsed from the written text. The flag tests build small files
 * of one or two rules, which flagsOf() parses, lints and turns into short strings, so that a
 * failed comparison shows which rule was flagged and why.
 */
#include "services/rules/rule_file_draft.h"
#include "services/rules/rule_lint.h"
#include "services/rules/rule_set.h"

#include <QTest>

namespace {

// Tests refer to these rules by position, 0 to 3, so a rule added or moved here changes what their
// indices mean.
const QByteArray example = R"([[category]]
name = "Installers"
folder = "Installers"
icon = "install_desktop"
color = "#FF8E44AD"

[[rule]]
name = "Invoices by year"
names = ["invoice-*.pdf", "Invoice *.pdf"]
destination = "Documents/Invoices/{modified:yyyy}"
identical = "trash"

[[rule]]
name = "Disk images"
extensions = ["dmg", "iso"]
category = "Installers"

[[rule]]
name = "Leave screenshots"
names = ["Screenshot*"]
action = "leave"

[[rule]]
name = "Large videos"
extensions = ["mp4", "mkv"]
larger_than = "1 GiB"
destination = "Videos/Large"
)";

// Each flag becomes "kind:rule<other", with rules counted from 0: "never:1<0" says that rule 1
// never matches because of rule 0.
QStringList flagsOf(const QByteArray &text)
{
    const RuleSet::Loaded loaded = RuleSet::parse(text);
    // A text that does not parse yields its first problem as the only entry, so a mistyped test
    // row fails with the parser's message. value(0) copes with an empty list.
    if (!loaded.ruleSet)
        return {QStringLiteral("problem: %1").arg(loaded.problems.value(0).message)};
    QStringList flags;
    for (const RuleFlag &flag : RuleLint::check(*loaded.ruleSet))
        flags.append(QStringLiteral("%1:%2<%3")
                         .arg(flag.kind == RuleFlag::Kind::neverMatches        ? "never"
                              : flag.kind == RuleFlag::Kind::sharedDestination ? "shared"
                                                                               : "identical")
                         .arg(flag.rule)
                         .arg(flag.other));
    return flags;
}

} // namespace

class TestRuleFileDraft : public QObject
{
    Q_OBJECT

private slots:
    // What the window writes is read back as the same rules, keys in the file's order, and the
    // rule set read from it is the one read from the user's own text.
    void aFileReadAndWrittenBackKeepsItsRules()
    {
        QString error;
        const std::optional<RuleFileDraft> draft = RuleFileDraft::fromToml(example, &error);
        QVERIFY2(draft, qPrintable(error));
        QCOMPARE(draft->rules.size(), 4);
        // The two globs are one condition, its list joined with a comma and a space.
        QCOMPARE(draft->rules[0].conditions.size(), 1);
        QCOMPARE(draft->rules[0].conditions.first().value, QStringLiteral("invoice-*.pdf, Invoice *.pdf"));
        QCOMPARE(draft->rules[0].identical, QStringLiteral("trash"));
        QVERIFY(draft->rules[2].leave);
        QCOMPARE(draft->rules[1].category, QStringLiteral("Installers"));
        // Conditions keep the order of the file: extensions at 0, larger_than at 1.
        QCOMPARE(draft->rules[3].conditions.size(), 2);
        QCOMPARE(draft->rules[3].conditions[1].key, QStringLiteral("larger_than"));
        QCOMPARE(draft->categories.first().value(QStringLiteral("icon")), QStringLiteral("install_desktop"));

        RuleFileDraft::Lines lines;
        const QByteArray written = draft->toToml(&lines);
        const std::optional<RuleFileDraft> again = RuleFileDraft::fromToml(written, &error);
        QVERIFY2(again, qPrintable(error));
        // Drafts are compared, not texts, since the writer may lay the file out differently from
        // the user.
        QCOMPARE(*again, *draft);
        const RuleSet::Loaded loaded = RuleSet::parse(written);
        QVERIFY(loaded.ruleSet);
        QCOMPARE(loaded.ruleSet->rules()[0].identical, IdenticalAction::trash);
        // A key the user did not write stays unset; writing must not turn a default into a
        // setting.
        QCOMPARE(loaded.ruleSet->rules()[1].identical, std::nullopt);
        QCOMPARE(lines.rules.size(), 4);
        // Lines are counted from 1, as an editor does, and the split list from 0, hence the - 1.
        QCOMPARE(written.split('\n')[lines.rules[1].first - 1], QByteArray("[[rule]]"));
    }

    // Quotes, backslashes, control characters and non-ASCII survive the way out and back.
    void awkwardTextSurvivesWriting()
    {
        RuleFileDraft draft;
        RuleDraft rule;
        rule.name = QStringLiteral("Quote \" back\\slash\ttab ünï 写真");
        // The stored pattern is ^a\d+"$, so the writer has to escape both a backslash and a quote
        // for TOML.
        rule.conditions.append(
            {QStringLiteral("name_regex"), QStringLiteral("^a\\d+\"$"), DraftEntry::Form::text});
        rule.destination = QStringLiteral("Fotos/Ärger {taken:yyyy}");
        draft.rules.append(rule);
        // Text the draft carries along without rules in it. Only its content is checked
        // afterwards, not its exact layout.
        draft.preserved = QStringLiteral("[settings]\nrecursive = true");
        QString error;
        const std::optional<RuleFileDraft> again = RuleFileDraft::fromToml(draft.toToml(), &error);
        QVERIFY2(again, qPrintable(error));
        QCOMPARE(again->rules, draft.rules);
        QVERIFY(again->preserved.contains(QStringLiteral("recursive = true")));
    }

    void textThatIsNoTomlSaysWhere()
    {
        QString error;
        QVERIFY(!RuleFileDraft::fromToml("[[rule]]\nname = \"a\"\nnames = [\n", &error));
        QVERIFY2(error.startsWith(QStringLiteral("3:")) || error.startsWith(QStringLiteral("4:")),
                 qPrintable(error));
    }

    void flaggedRules_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("flags");
        // Puts each body under a [[rule]] header and names the rules r0, r1 and so on, matching
        // the indices in the expected flags.
        const auto rules = [](std::initializer_list<const char *> bodies) {
            QByteArray text;
            int n = 0;
            for (const char *body : bodies)
                text += QByteArray("[[rule]]\nname = \"r") + QByteArray::number(n++) + "\"\n" + body + "\n";
            return text;
        };
        QTest::newRow("independent") << rules({"extensions = [\"pdf\"]\ndestination = \"A\"",
                                               "extensions = [\"iso\"]\ndestination = \"B\""})
                                     << QStringList{};
        // Rule 0 takes every pdf whatever its size, so nothing is left for the pdfs over 1 MB in
        // rule 1.
        QTest::newRow("wider extensions above")
            << rules({"extensions = [\"pdf\", \"txt\"]\ndestination = \"A\"",
                      "extensions = [\"pdf\"]\nlarger_than = \"1 MB\"\ndestination = \"B\""})
            << QStringList{QStringLiteral("never:1<0")};
        // The same two rules the other way round: rule 0 takes only pdfs over 1 MB, and smaller
        // ones and txt files still reach rule 1.
        QTest::newRow("narrower above")
            << rules({"extensions = [\"pdf\"]\nlarger_than = \"1 MB\"\ndestination = \"A\"",
                      "extensions = [\"pdf\", \"txt\"]\ndestination = \"B\""})
            << QStringList{};
        // Whatever is larger than 1 GB is also larger than 1 MB, so rule 0 has taken it already.
        QTest::newRow("smaller size bound above") << rules({"larger_than = \"1 MB\"\ndestination = \"A\"",
                                                            "larger_than = \"1 GB\"\ndestination = \"B\""})
                                                  << QStringList{QStringLiteral("never:1<0")};
        QTest::newRow("mime family above")
            << rules({"mime = \"image/*\"\naction = \"leave\"", "mime = \"image/png\"\ndestination = \"B\""})
            << QStringList{QStringLiteral("never:1<0")};
        // "Docs" and "docs" count as one destination, case ignored, though the rules match
        // different files.
        QTest::newRow("shared destination") << rules({"extensions = [\"pdf\"]\ndestination = \"Docs\"",
                                                      "extensions = [\"txt\"]\ndestination = \"docs\""})
                                            << QStringList{QStringLiteral("shared:1<0")};
        // Rule 0 leaves its files, so its identical setting has no use; -1 stands for "no other
        // rule". Rule 1 has the same setting but moves files, and is not flagged.
        QTest::newRow("identical files of a rule that moves none")
            << rules({"extensions = [\"pdf\"]\naction = \"leave\"\nidentical = \"skip\"",
                      "extensions = [\"txt\"]\ndestination = \"A\"\nidentical = \"skip\""})
            << QStringList{QStringLiteral("identical:0<-1")};
        // Every name that fits ^ab also fits ^a, yet no flag is raised: patterns are not compared
        // by what they match.
        QTest::newRow("regexes are never judged alike")
            << rules(
                   {"name_regex = \"^a\"\ndestination = \"A\"", "name_regex = \"^ab\"\ndestination = \"B\""})
            << QStringList{};
    }

    void flaggedRules()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, flags);
        QCOMPARE(flagsOf(text), flags);
    }
};

QTEST_GUILESS_MAIN(TestRuleFileDraft)
#include "test_rule_file_draft.moc"
