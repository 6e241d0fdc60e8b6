/*
 * Edits a rule file in memory and checks every changed draft as text: an edit alters a copy,
 * setDraft() stores it, and validate() writes it as TOML and parses that. A version that parses
 * becomes the rule set of the preview, which a coroutine has made on a one-thread pool after a
 * short pause. The draft last read or saved is kept beside the edited one; it tells whether there
 * are unsaved edits and whether a change on disk is news.
 */
#include "providers/rules_editor.h"

#include "services/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>

namespace {

struct EditorTexts
{
    Q_DECLARE_TR_FUNCTIONS(RulesEditor)
};

// Typing in a field changes the draft at every key; one preview follows a short pause instead.
constexpr int previewDelayMs = 30;

int spanHolding(const QList<QPair<int, int>> &spans, int line)
{
    for (int i = 0; i < spans.size(); ++i) {
        if (line >= spans[i].first && line <= spans[i].second)
            return i;
    }
    return -1;
}

} // namespace

RulesEditor::RulesEditor(QString filePath, std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_clock(std::move(clock))
{
    // With a single thread the jobs run one after another, so the RulePreview handed from job to
    // job is not used by two at once.
    m_worker.setMaxThreadCount(1);
    m_previewDelay.setSingleShot(true);
    m_previewDelay.setInterval(previewDelayMs);
    connect(&m_previewDelay, &QTimer::timeout, this, [this] { refreshPreview(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &RulesEditor::onFileChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &RulesEditor::onFileChanged);
    reload();
}

// A suspended refreshPreview() holds its own reference to the alive flag, so it can still read it
// once the editor is gone and stop before touching a member. The running job is cancelled before
// the wait, which would otherwise last until the whole preview is made.
RulesEditor::~RulesEditor()
{
    *m_alive = false;
    if (m_previewCancelled)
        *m_previewCancelled = true;
    m_worker.waitForDone();
}

void RulesEditor::reload()
{
    m_fileProblem.reset();
    m_changedOnDisk = false;
    // Stays empty when the file is missing, which is no problem, and when it cannot be read or
    // understood, which is told in m_fileProblem.
    RuleFileDraft draft;
    QFile file(m_filePath);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            m_fileProblem =
                EditorTexts::tr("%1: cannot read the file: %2").arg(m_filePath, file.errorString());
        } else {
            QString error;
            const QByteArray text = file.readAll();
            if (std::optional<RuleFileDraft> read = RuleFileDraft::fromToml(text, &error))
                draft = *read;
            else
                m_fileProblem = QStringLiteral("%1:%2").arg(m_filePath, error);
            // The window shows what the file holds; a file that runs refuse is said so too.
            if (!m_fileProblem) {
                const RuleSet::Loaded loaded = RuleSet::parse(text);
                if (!loaded.ruleSet && !loaded.problems.isEmpty())
                    m_fileProblem = RuleSet::describe(m_filePath, loaded.problems.first());
            }
        }
    }
    // Both drafts get the same content, so isModified() is false after a reload, also after one
    // that failed.
    m_savedDraft = draft;
    m_draft = draft;
    watchFile();
    validate();
}

void RulesEditor::setDraft(RuleFileDraft draft)
{
    // An equal draft emits nothing, so a view that writes back what it has just read does not
    // start a loop of changed() signals.
    if (draft == m_draft)
        return;
    m_draft = std::move(draft);
    validate();
}

void RulesEditor::setRule(int index, const RuleDraft &rule)
{
    if (index < 0 || index >= m_draft.rules.size())
        return;
    // The edit is made on a copy because setDraft() compares with m_draft: changed in place, the
    // draft would look unchanged and skip validation.
    RuleFileDraft draft = m_draft;
    draft.rules[index] = rule;
    setDraft(std::move(draft));
}

void RulesEditor::addRule()
{
    RuleFileDraft draft = m_draft;
    RuleDraft rule;
    // Numbered by the count of rules: with two present, the new one is "Rule 3".
    rule.name = EditorTexts::tr("Rule %1").arg(draft.rules.size() + 1);
    rule.conditions.append({QStringLiteral("extensions"), QString(), DraftEntry::Form::list});
    rule.destination = EditorTexts::tr("Sorted");
    draft.rules.append(rule);
    setDraft(std::move(draft));
}

void RulesEditor::removeRule(int index)
{
    if (index < 0 || index >= m_draft.rules.size())
        return;
    RuleFileDraft draft = m_draft;
    draft.rules.removeAt(index);
    setDraft(std::move(draft));
}

void RulesEditor::duplicateRule(int index)
{
    if (index < 0 || index >= m_draft.rules.size())
        return;
    RuleFileDraft draft = m_draft;
    RuleDraft copy = draft.rules[index];
    copy.name = EditorTexts::tr("%1 (copy)").arg(copy.name);
    draft.rules.insert(index + 1, copy);
    setDraft(std::move(draft));
}

void RulesEditor::moveRule(int from, int to)
{
    const qsizetype count = m_draft.rules.size();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    RuleFileDraft draft = m_draft;
    // The target is the index the rule has afterwards: moving 0 to 2 in A, B, C gives B, C, A.
    draft.rules.move(from, to);
    setDraft(std::move(draft));
}

void RulesEditor::setCategories(QList<CategoryDraft> categories)
{
    RuleFileDraft draft = m_draft;
    draft.categories = std::move(categories);
    setDraft(std::move(draft));
}

void RulesEditor::restoreDefaultCategories()
{
    setCategories({});
}

std::optional<QString> RulesEditor::save()
{
    // The problems are those of the current draft, since setDraft() and reload() both end in
    // validate().
    if (!m_problems.isEmpty())
        return m_problems.first().message;
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        return EditorTexts::tr("Cannot make the folder %1").arg(folder);
    QSaveFile file(m_filePath);
    // QSaveFile writes to a temporary file and replaces the real one at commit(), so a failure at
    // any of the three steps leaves the earlier file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(m_draft.toToml()) < 0 || !file.commit())
        return EditorTexts::tr("Cannot write %1: %2").arg(m_filePath, file.errorString());
    // Set before the watcher's signal is handled: onFileChanged() then finds the disk equal to the
    // saved draft and ignores the editor's own write.
    m_savedDraft = m_draft;
    m_fileProblem.reset();
    m_changedOnDisk = false;
    // Watched anew because the commit put a new file in place, and the folder may have been made
    // just above.
    watchFile();
    emit changed();
    emit saved();
    return std::nullopt;
}

void RulesEditor::setPreviewFolder(const QString &folder)
{
    if (folder == m_previewFolder)
        return;
    m_previewFolder = folder;
    // Tells the next refreshPreview() to make a new RulePreview; after a mere edit of the rules
    // the one at hand is used again.
    m_previewFolderChanged = true;
    schedulePreview();
}

void RulesEditor::setUseSmartPresets(bool value)
{
    if (value == m_useSmartPresets)
        return;
    m_useSmartPresets = value;
    schedulePreview();
}

void RulesEditor::validate()
{
    RuleFileDraft::Lines lines;
    // Problems come with line numbers of this generated text, not of the file on disk; the spans
    // filled in here lead from a line back to the rule or category written there.
    const QByteArray text = m_draft.toToml(&lines);
    const RuleSet::Loaded loaded = RuleSet::parse(text);
    m_problems.clear();
    for (const RuleProblem &problem : loaded.problems) {
        DraftProblem found;
        found.rule = spanHolding(lines.rules, problem.line);
        found.category = spanHolding(lines.categories, problem.line);
        if (found.rule >= 0)
            found.message =
                EditorTexts::tr("Rule \"%1\": %2").arg(m_draft.rules[found.rule].name, problem.message);
        else if (found.category >= 0)
            found.message =
                EditorTexts::tr("Category \"%1\": %2")
                    .arg(m_draft.categories[found.category].value(QStringLiteral("name")), problem.message);
        else
            found.message = problem.message;
        m_problems.append(found);
    }
    // An edit with a problem keeps the last good rules in the preview.
    if (loaded.ruleSet) {
        m_ruleSet = loaded.ruleSet;
        m_flags = RuleLint::check(*m_ruleSet);
        schedulePreview();
    } else if (!m_ruleSet) {
        // No version has parsed yet, so the built-in rules stand in and the preview has a rule set
        // to work with.
        m_ruleSet = RuleSet::builtIn();
        m_flags.clear();
        schedulePreview();
    }
    emit changed();
}

void RulesEditor::watchFile()
{
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    // A file saved by renaming a new one over it is a new file: the folder tells of it.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    // A folder that does not exist yet goes unwatched until save() makes it and calls this again.
    if (QFileInfo::exists(folder))
        m_watcher.addPath(folder);
    if (QFileInfo::exists(m_filePath))
        m_watcher.addPath(m_filePath);
}

void RulesEditor::onFileChanged()
{
    QFile file(m_filePath);
    QString error;
    // A file that is missing or cannot be opened is compared as empty text.
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const std::optional<RuleFileDraft> onDisk = RuleFileDraft::fromToml(text, &error);
    watchFile();
    // The folder's watch also fires for its other files, so many calls end here with nothing to
    // do.
    if (onDisk && *onDisk == m_savedDraft)
        return;
    // Unsaved edits are not overwritten: the change is only flagged, and reload() is left to the
    // caller.
    if (isModified()) {
        m_changedOnDisk = true;
        emit changed();
        return;
    }
    reload();
}

void RulesEditor::schedulePreview()
{
    // start() on a running timer begins the pause again: edits at 0, 10 and 20 ms give one
    // preview, at about 50 ms.
    if (!m_previewFolder.isEmpty())
        m_previewDelay.start();
}

QCoro::Task<> RulesEditor::refreshPreview()
{
    // One preview at a time on the worker; an edit meanwhile cancels it and asks for another.
    if (m_previewRunning) {
        // The running call sees this when it resumes and starts the next preview itself, with the
        // rules and folder of that moment.
        m_previewAgain = true;
        if (m_previewCancelled)
            *m_previewCancelled = true;
        co_return;
    }
    m_previewRunning = true;
    m_previewAgain = false;
    const std::shared_ptr<bool> alive = m_alive;
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_previewCancelled = cancelled;
    // The job gets copies and shared pointers, no members, as edits may replace m_ruleSet while it
    // runs.
    const std::shared_ptr<const RuleSet> ruleSet = m_ruleSet;
    // An empty folder means no change: the job then goes on with the kept preview, if there is
    // one.
    const QString folder = m_previewFolderChanged ? m_previewFolder : QString();
    m_previewFolderChanged = false;
    const std::shared_ptr<RulePreview> kept = m_preview;
    const bool presets = m_useSmartPresets;
    const qint64 nowNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(m_clock->now().time_since_epoch()).count();
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries' captures twice.
    QFuture<std::pair<QList<RulePreviewRow>, std::shared_ptr<RulePreview>>> making =
        QtConcurrent::run(&m_worker, [=] {
            const std::shared_ptr<RulePreview> preview =
                (!folder.isEmpty() || !kept) ? std::make_shared<RulePreview>(folder) : kept;
            return std::make_pair(preview->explain(*ruleSet, presets, nowNs, *cancelled), preview);
        });
    const std::pair<QList<RulePreviewRow>, std::shared_ptr<RulePreview>> made = co_await making;
    if (!*alive)
        co_return;
    // Kept even after a cancelled job: the folder flag is already cleared, so without this the
    // next job would explain the former folder.
    m_preview = made.second;
    m_previewRunning = false;
    // Rows of a cancelled job are dropped and the earlier ones stay, with the rule set their
    // numbers refer to.
    if (!*cancelled) {
        // Ten thousand explanations take a while to free: the worker does it, not the window.
        QList<RulePreviewRow> earlier = std::exchange(m_previewRows, made.first);
        m_worker.start([earlier = std::move(earlier)]() mutable { earlier.clear(); });
        m_previewRuleSet = ruleSet;
        ++m_previewDone;
        emit previewChanged();
    }
    // Comes after m_previewRunning is cleared, or the call would only ask for another again. A
    // QCoro task starts at once, so it need not be awaited.
    if (m_previewAgain)
        refreshPreview();
}
