/*
 * Keeps the settings in memory for immediate reads and does the file work on a pool of one thread.
 * m_values belongs to the calling side; the File object, with the values known to be stored, is
 * used by the worker's jobs, which run one at a time in the order asked, so neither needs a lock.
 * A write shows in m_values at once and is taken back if its save fails. Errors travel back from
 * the worker as values and are thrown in the waiting coroutine.
 */
#include "services/settings/settings_preferences_store.h"

#include "services/files/private_files.h"
#include "services/next_turn.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

SettingsPreferencesStore::SettingsPreferencesStore()
    : SettingsPreferencesStore(Open([] {
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QStringLiteral("Tidora"), QStringLiteral("Tidora"));
    }))
{}

// Name and format are captured by copy, as the function runs later, in each job on the worker
// thread.
SettingsPreferencesStore::SettingsPreferencesStore(const QString &fileName, QSettings::Format format)
    : SettingsPreferencesStore(
          Open([fileName, format] { return std::make_unique<QSettings>(fileName, format); }))
{}

SettingsPreferencesStore::SettingsPreferencesStore(Open open)
    : m_file(std::make_shared<File>(File{std::move(open), {}}))
{
    m_worker.setMaxThreadCount(1);
}

SettingsPreferencesStore::~SettingsPreferencesStore()
{
    m_worker.waitForDone();
}

void SettingsPreferencesStore::finishPending()
{
    m_worker.waitForDone();
}

SettingsPreferencesStore::Loaded SettingsPreferencesStore::loadFile(File &file)
{
    const std::unique_ptr<QSettings> settings = file.open();
    PrivateFiles::narrow(settings->fileName());
    if (settings->status() != QSettings::NoError)
        return {{}, SettingsError::cannotLoad(settings->fileName(), settings->status())};
    for (const QString &key : settings->allKeys())
        file.stored.insert(key, settings->value(key));
    return {file.stored, std::nullopt};
}

SettingsPreferencesStore::Saved SettingsPreferencesStore::saveValue(File &file, const QString &key,
                                                                    const QVariant &value)
{
    const std::unique_ptr<QSettings> settings = file.open();
    settings->setValue(key, value);
    PrivateFiles::makeFolder(QFileInfo(settings->fileName()).absolutePath());
    // setValue() changes memory only; sync() writes the file and sets the status tested below, so
    // the folder is made before it.
    settings->sync();
    PrivateFiles::narrow(settings->fileName());
    if (settings->status() == QSettings::NoError) {
        file.stored.insert(key, value);
        return {value, std::nullopt};
    }
    // Qt keeps unsaved changes in a cache it shares between all QSettings of one file, and a later
    // save would write this one after all.
    const QVariant stored = file.stored.value(key);
    if (stored.isValid())
        settings->setValue(key, stored);
    else
        settings->remove(key);
    // An invalid value tells write() that the key was not stored at all.
    return {stored, SettingsError::cannotSave(settings->fileName(), settings->status())};
}

QCoro::Task<> SettingsPreferencesStore::load()
{
    // The future is kept, so later requests get the same result, a failure included, without
    // reading the file again.
    if (!m_loading)
        m_loading = QtConcurrent::run(&m_worker, [file = m_file] { return loadFile(*file); });
    // Even when the values are at hand, so that a request never completes before its caller has
    // gone on.
    QCoro::Task<Loaded> loading = resultOnNextTurn(*m_loading);
    const Loaded loaded = co_await loading;
    if (loaded.error)
        throw *loaded.error;
    // The result still holds what the file had at first; copying it again would undo writes made
    // since.
    if (!m_loaded) {
        m_values = loaded.values;
        m_loaded = true;
    }
}

std::optional<bool> SettingsPreferencesStore::readBool(const QString &key) const
{
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd())
        return std::nullopt;
    if (found->typeId() == QMetaType::Bool)
        return found->toBool();
    // An INI file keeps no kinds: a boolean saved there comes back as the text Qt wrote for it.
    if (found->typeId() == QMetaType::QString) {
        const QString text = found->toString();
        // The match is exact: the text True or 1 is an error, not a boolean.
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    throw SettingsError::notABoolean(key);
}

std::optional<QString> SettingsPreferencesStore::readString(const QString &key) const
{
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd())
        return std::nullopt;
    if (found->typeId() != QMetaType::QString)
        throw SettingsError::notAText(key);
    return found->toString();
}

QCoro::Task<> SettingsPreferencesStore::writeBool(QString key, bool value)
{
    return write(std::move(key), QVariant(value));
}

QCoro::Task<> SettingsPreferencesStore::writeString(QString key, QString value)
{
    return write(std::move(key), QVariant(std::move(value)));
}

QCoro::Task<> SettingsPreferencesStore::write(QString key, QVariant value)
{
    // Comes before the first wait, so the value can be read as soon as the call returns its task.
    m_values.insert(key, value);
    const quint64 write = ++m_writes;
    m_latestWrite.insert(key, write);
    QFuture<Saved> saving =
        QtConcurrent::run(&m_worker, [file = m_file, key, value] { return saveValue(*file, key, value); });
    const Saved saved = co_await saving;
    if (!saved.error)
        co_return;
    // Only the latest write of a key may put the old value back: if A fails after B was asked for,
    // B stays readable, while the caller of A still gets the error.
    if (m_latestWrite.value(key) == write) {
        if (saved.stored.isValid())
            m_values.insert(key, saved.stored);
        else
            m_values.remove(key);
    }
    throw *saved.error;
}
