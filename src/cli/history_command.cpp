/*
 * Reads the latest runs from the journal and prints them as aligned text lines or as one JSON
 * object. The journal is opened only if its file exists, and is closed again before anything is
 * printed. Each run then passes through the helpers, which turn its enumerations and counts into
 * words; an unreadable journal ends the command before any result is written.
 */
#include "cli/history_command.h"

#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "services/journal/journal.h"
#include "services/journal/journal_location.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString originName(RunOrigin origin)
{
    switch (origin) {
    case RunOrigin::windowButton:
        return HistoryCommand::tr("window");
    case RunOrigin::windowAutomatic:
        return HistoryCommand::tr("automatic");
    case RunOrigin::commandLine:
        return HistoryCommand::tr("command line");
    case RunOrigin::unattended:
        return HistoryCommand::tr("unattended");
    }
    // Reached only by a value outside the enumeration. With no default label, the compiler can
    // warn when a new origin has no case here.
    return {};
}

// Fixed words without translation, since they are values in the JSON output that a script may
// compare.
QString stateName(JournalRun::State state)
{
    switch (state) {
    case JournalRun::State::running:
        return QStringLiteral("running");
    case JournalRun::State::finished:
        return QStringLiteral("finished");
    case JournalRun::State::stopped:
        return QStringLiteral("stopped");
    case JournalRun::State::interrupted:
        return QStringLiteral("interrupted");
    }
    return {};
}

// What became of the run, as one phrase.
QString outcomeText(const JournalRun &run)
{
    // Failures are named only when there are some. An interrupted run with 5 moved and 2 failed
    // becomes "5 moved, 2 failed, interrupted"; a finished one with no failures is just "5 moved".
    QString text = run.failed > 0 ? HistoryCommand::tr("%1 moved, %2 failed").arg(run.moved).arg(run.failed)
                                  : HistoryCommand::tr("%1 moved").arg(run.moved);
    switch (run.state) {
    case JournalRun::State::running:
        text += HistoryCommand::tr(", under way");
        break;
    case JournalRun::State::stopped:
        text += HistoryCommand::tr(", stopped: %1").arg(run.stopError);
        break;
    case JournalRun::State::interrupted:
        text += HistoryCommand::tr(", interrupted");
        break;
    case JournalRun::State::finished:
        break;
    }
    // Separate from the state, because an undone run keeps the state it ended with and may carry
    // both phrases.
    if (run.isUndone())
        text += HistoryCommand::tr(", undone");
    return text;
}

QJsonObject jsonOf(const JournalRun &run)
{
    QJsonObject categories;
    for (const JournalRun::CategoryCount &count : run.categories) {
        // Keyed by display name, and insert() replaces an equal key, so the names must differ for
        // every category to keep its counts.
        categories.insert(
            FileCategoryConfig::forCategory(count.category).displayName,
            QJsonObject{{QStringLiteral("moved"), count.moved}, {QStringLiteral("failed"), count.failed}});
    }
    // A missing end time or stop error is written as null rather than left out, so every run has
    // the same keys.
    return QJsonObject{
        {QStringLiteral("id"), run.id},
        {QStringLiteral("folder"), run.folder},
        {QStringLiteral("origin"), originName(run.origin)},
        {QStringLiteral("automatic"), run.isAutomatic()},
        {QStringLiteral("started"), run.started.toString(Qt::ISODateWithMs)},
        {QStringLiteral("ended"),
         run.ended.isValid() ? QJsonValue(run.ended.toString(Qt::ISODateWithMs)) : QJsonValue()},
        {QStringLiteral("state"), stateName(run.state)},
        {QStringLiteral("total"), run.total},
        {QStringLiteral("moved"), run.moved},
        {QStringLiteral("failed"), run.failed},
        {QStringLiteral("categories"), categories},
        {QStringLiteral("stop_error"), run.stopError.isEmpty() ? QJsonValue() : QJsonValue(run.stopError)},
        {QStringLiteral("complete"), run.complete},
        {QStringLiteral("undone"), run.isUndone()},
    };
}

} // namespace

int HistoryCommand::run(const Options &options)
{
    const QString path = options.journalPath.isEmpty() ? JournalLocation::defaultPath() : options.journalPath;
    QList<JournalRun> runs;
    // No journal yet: no run has been made, and none is made by looking.
    if (QFileInfo::exists(path)) {
        Journal journal(path);
        const std::optional<QList<JournalRun>> read = journal.runs(options.limit);
        journal.close();
        // An empty optional means the read failed, which is different from an empty list: the
        // first gives status 2, the second is a valid history.
        if (!read) {
            CommandOutput::printError(tr("Cannot read the journal %1: %2").arg(path, journal.lastError()));
            return exitError;
        }
        runs = *read;
    }

    // Comes before the check for an empty list, so that a script still gets an object,
    // {"runs":[]}, when there is no run.
    if (options.json) {
        QJsonArray list;
        for (const JournalRun &run : runs)
            list.append(jsonOf(run));
        CommandOutput::printResult(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("runs"), list}}).toJson(QJsonDocument::Compact)));
        return exitSuccess;
    }
    if (runs.isEmpty()) {
        CommandOutput::printResult(tr("No sort runs yet"));
        return exitSuccess;
    }
    for (const JournalRun &run : runs) {
        // One arg() call fills all five places at once, so a folder name containing "%1" is not
        // taken for a placeholder. Padding never cuts: run 42 gets three spaces before it, and an
        // id of six digits widens its line.
        CommandOutput::printResult(
            QStringLiteral("%1  %2  %3  %4  %5")
                .arg(QString::number(run.id).rightJustified(5),
                     run.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                     originName(run.origin).leftJustified(12), outcomeText(run), run.folder));
    }
    return exitSuccess;
}
