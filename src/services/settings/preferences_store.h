#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The persistent key-value store of the auto-sort settings. load() comes first; every later call
// finds the values it loaded. Failures are thrown as SettingsError.
class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;

    // Asynchronous, also when the values were loaded long ago. The values are loaded once: every
    // request, also one made while the first is still loading, ends with them, or with the same
    // failure.
    virtual QCoro::Task<> load() = 0;

    // Immediate; none when the key is absent, a failure when the value is of another kind.
    virtual std::optional<bool> readBool(const QString &key) const = 0;
    virtual std::optional<QString> readString(const QString &key) const = 0;

    // Later reads return the value at once; the task completes when it has been saved, or fails,
    // and reads then return what the store holds.
    virtual QCoro::Task<> writeBool(QString key, bool value) = 0;
    virtual QCoro::Task<> writeString(QString key, QString value) = 0;
    // Blocks until the reads and saves already asked for have ended. A coroutine that awaits one
    // when the program quits keeps the store alive past the end of main, and the work must not run
    // on while the process tears down what it uses.
    virtual void finishPending() {}
};
