#pragma once

#include "services/rules/rule_file_draft.h"
#include "services/rules/rule_lint.h"
#include "services/rules/rule_preview.h"
#include "services/rules/rule_set.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Clock;

// A problem of the rules being edited, told to the rule or category it belongs to.
struct DraftProblem
{
    int rule = -1;     // its index, or -1
    int category = -1; // its index, or -1
    QString message;   // with the rule or category named
};

// The state the rules window reads: the rule file as it is being edited, the problems and flags of
// that version, the last version without problems, and the live preview of a folder by that
// version. Every edit ends with changed(); the preview follows off the window's thread and ends with
// previewChanged().
class RulesEditor : public QObject
{
    Q_OBJECT

public:
    RulesEditor(QString filePath, std::shared_ptr<Clock> clock, QObject *parent = nullptr);
    ~RulesEditor() override;

    const QString &filePath() const { return m_filePath; }
    const RuleFileDraft &draft() const { return m_draft; }
    bool isModified() const { return m_draft != m_savedDraft; }
    // Why the file on disk could not be read as a rule file; the window then starts from no rules.
    const std::optional<QString> &fileProblem() const { return m_fileProblem; }
    // The file changed on disk while edits of the window's are not saved.
    bool changedOnDisk() const { return m_changedOnDisk; }
    const QList<DraftProblem> &problems() const { return m_problems; }
    const QList<RuleFlag> &flags() const { return m_flags; }
    // The last version without problems, which the preview shows.
    const std::shared_ptr<const RuleSet> &ruleSet() const { return m_ruleSet; }
    const QList<RulePreviewRow> &previewRows() const { return m_previewRows; }
    // The version the preview rows were made by, which their rule numbers refer to.
    const std::shared_ptr<const RuleSet> &previewRuleSet() const { return m_previewRuleSet; }
    bool useSmartPresets() const { return m_useSmartPresets; }
    // How many times the preview has been made; for waiting on it.
    quint64 previewGeneration() const { return m_previewDone; }

    // Reads the rule file anew, dropping the edits.
    void reload();
    void setDraft(RuleFileDraft draft);
    void setRule(int index, const RuleDraft &rule);
    void addRule();
    void removeRule(int index);
    void duplicateRule(int index);
    void moveRule(int from, int to);
    void setCategories(QList<CategoryDraft> categories);
    // The table of seven as it is built in: no categories of the user's.
    void restoreDefaultCategories();
    // Writes the file as one whole or not at all; the error says why it could not.
    std::optional<QString> save();

    void setPreviewFolder(const QString &folder);
    void setUseSmartPresets(bool value);

signals:
    void changed();
    void previewChanged();
    void saved();

private:
    void validate();
    void watchFile();
    void onFileChanged();
    void schedulePreview();
    QCoro::Task<> refreshPreview();

    QString m_filePath;
    std::shared_ptr<Clock> m_clock;
    RuleFileDraft m_draft;
    RuleFileDraft m_savedDraft;
    std::optional<QString> m_fileProblem;
    bool m_changedOnDisk = false;
    QList<DraftProblem> m_problems;
    QList<RuleFlag> m_flags;
    std::shared_ptr<const RuleSet> m_ruleSet;
    bool m_useSmartPresets = true;

    QString m_previewFolder;
    // Lives and is used on m_worker alone.
    std::shared_ptr<RulePreview> m_preview;
    bool m_previewFolderChanged = false;
    QList<RulePreviewRow> m_previewRows;
    std::shared_ptr<const RuleSet> m_previewRuleSet = RuleSet::builtIn();
    QThreadPool m_worker;
    QTimer m_previewDelay;
    std::shared_ptr<std::atomic<bool>> m_previewCancelled;
    bool m_previewRunning = false;
    bool m_previewAgain = false;
    quint64 m_previewDone = 0;
    QFileSystemWatcher m_watcher;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
