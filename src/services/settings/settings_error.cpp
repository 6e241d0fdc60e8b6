/*
 * Builds the translated messages for settings failures, each naming the file, key or text
 * concerned, and hands them to the base class as a standard string.
 */
#include "services/settings/settings_error.h"

// toStdString() encodes as UTF-8, which message() relies on when it decodes what().
SettingsError::SettingsError(const QString &message)
    : std::runtime_error(message.toStdString())
{}

SettingsError SettingsError::cannotLoad(const QString &fileName, QSettings::Status status)
{
    // Only a format error is called malformed; any other status, such as denied access, gets the
    // general text.
    return SettingsError(status == QSettings::FormatError
                             ? tr("The preferences file '%1' is malformed").arg(fileName)
                             : tr("Cannot read the preferences file '%1'").arg(fileName));
}

SettingsError SettingsError::cannotSave(const QString &fileName, QSettings::Status status)
{
    return SettingsError(status == QSettings::FormatError
                             ? tr("Cannot save the malformed preferences file '%1'").arg(fileName)
                             : tr("Cannot save the preferences file '%1'").arg(fileName));
}

SettingsError SettingsError::notABoolean(const QString &key)
{
    return SettingsError(tr("The stored value of '%1' is not a boolean").arg(key));
}

SettingsError SettingsError::notAText(const QString &key)
{
    return SettingsError(tr("The stored value of '%1' is not a text").arg(key));
}

SettingsError SettingsError::unreadableTime(const QString &text)
{
    return SettingsError(tr("The stored time of the last automatic run cannot be read: '%1'").arg(text));
}
