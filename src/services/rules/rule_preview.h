#pragma once

#include "services/rules/rule_set.h"
#include "services/rules/rule_subject.h"

#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

// One file of the rules window's preview: how the rule set would place it and why.
struct RulePreviewRow
{
    QString fileName;
    Explanation explanation;
};

// The files of a folder, listed once and explained anew for every version of a rule set that is
// being edited. A file's type by content and its photo date are read the first time a rule needs
// them and kept for the versions after, so that typing in a rule reads no file twice. Used from one
// thread at a time.
class RulePreview
{
public:
    // The folder's own files that are not hidden, links followed, as the scan lists them.
    explicit RulePreview(const QString &folder);

    qsizetype fileCount() const { return qsizetype(m_subjects.size()); }
    // Stops early, with what it has, once `cancelled` is set.
    QList<RulePreviewRow> explain(const RuleSet &ruleSet, bool useSmartPresets, qint64 nowNs,
                                  const std::atomic<bool> &cancelled);

private:
    std::vector<RuleSubject> m_subjects;
};
