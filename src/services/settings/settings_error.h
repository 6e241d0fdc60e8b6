#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <stdexcept>

// A failure of the stored auto-sort settings: the store could not be read or saved, a value has
// the wrong kind, or a stored time cannot be read. what() is the text the user sees, in UTF-8.
class SettingsError : public std::runtime_error
{
    Q_DECLARE_TR_FUNCTIONS(SettingsError)

public:
    explicit SettingsError(const QString &message);

    QString message() const { return QString::fromUtf8(what()); }

    static SettingsError cannotLoad(const QString &fileName, QSettings::Status status);
    static SettingsError cannotSave(const QString &fileName, QSettings::Status status);
    static SettingsError notABoolean(const QString &key);
    static SettingsError notAText(const QString &key);
    static SettingsError unreadableTime(const QString &text);
};
