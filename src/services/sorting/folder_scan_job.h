#pragma once

#include "models/file_move_operation.h"
#include "models/subfolder_options.h"
#include "services/files/file_system.h"

#include <QList>
#include <QString>
#include <atomic>
#include <memory>

class RuleSet;

// The rules a scan plans by. Declared outside the job so that its defaults are complete where the
// run's default argument needs them.
struct FolderScanRules
{
    std::shared_ptr<const RuleSet> ruleSet = nullptr; // the built-in table when empty
    bool useSmartPresets = true;
    qint64 nowNs = 0; // when the scan began, for the rules' ages
    SubfolderOptions subfolders = {};
};

// Lists a folder and reads the lengths of its files in one go on a worker thread, so that the
// user-interface thread pays one thread hop per scan rather than one per file.
class FolderScanJob
{
public:
    enum class Outcome
    {
        planned,
        folderMissing,
        failed
    };

    // A file the user's rules leave where it is.
    struct LeftInPlace
    {
        QString fileName; // relative to the chosen folder
        QString ruleName; // empty when no rule took it and the built-in table is not used
    };

    struct Result
    {
        Outcome outcome = Outcome::planned;
        QList<FileMoveOperation> plan; // on a failure, the entries planned before it
        QString error;
        QList<LeftInPlace> leftInPlace;
        SubfolderCounts subfolders; // all zero unless subfolders were included
    };

    // Stops early, with whatever it has, once `cancelled` is set. The plan refers to the rule set's
    // categories: whoever keeps the plan keeps the rule set. A file of a subfolder is planned under
    // its path relative to the folder ("Trip/img.jpg").
    static Result run(FileSystem &fileSystem, const QString &folder, const std::atomic<bool> &cancelled,
                      const FolderScanRules &rules = {});
};
