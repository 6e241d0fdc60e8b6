#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

// What an automatic run that moved or failed files tells the user.
struct RunNotice
{
    QString folder;
    QString summary; // the run's final status text
    // The run the notice may offer to undo; none where nobody would be there to undo it.
    std::optional<qint64> undoRunId;
    // The run whose history the notice may offer to open; none where nobody would be there to open it.
    std::optional<qint64> historyRunId = std::nullopt;
    // The run failed files or stopped on an error: the notice is urgent, and says what failed.
    bool failed = false;
    QStringList failures = {}; // what failed, one "name: reason" each
};

// Tells the user what an automatic run did, outside the window.
class Notifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Shows the notice. Never throws: a notification service that fails or does not answer costs a
    // line on standard error and nothing else, and no session bus costs nothing. Ends once the service has
    // taken the notice, so that a process that ends after it loses nothing; every wait is bounded.
    virtual QCoro::Task<> notifyRun(RunNotice notice) = 0;
    // Whether the run's notice is up with an action the user may still choose.
    virtual bool awaitsAnswer(qint64 runId) const;
    // Takes the actions off the run's notice, which stays up as it is otherwise: nobody is left to
    // take them up. Bounded like the notice itself.
    virtual QCoro::Task<> withdrawActions(qint64 runId);

    // The notifier of this system: the desktop's notification service over D-Bus; none on macOS,
    // where no notifier is built yet.
    static std::shared_ptr<Notifier> forThisSystem();

signals:
    // The user chose "Undo" on the notice of this run.
    void undoRequested(qint64 runId);
    // The user chose "Show in history" on the notice of this run.
    void historyRequested(qint64 runId);
    // The notice of this run that offered actions was closed, by the user or as it expired.
    void noticeClosed(qint64 runId);
};
