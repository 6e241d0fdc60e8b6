#pragma once

#include "services/settings/preferences_store.h"
#include "services/settings/settings_error.h"

#include <QFuture>
#include <QHash>
#include <QSettings>
#include <QThreadPool>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

// The preferences kept by QSettings. Files are read and saved on a worker thread of the store's own,
// one call at a time in the order asked for; the values are read from a copy held in memory.
class SettingsPreferencesStore final : public PreferencesStore
{
public:
    // The user's own preferences: organisation and application "Tidora" in the platform's native
    // format (the preferences property list on macOS, an INI file in the configuration folder
    // elsewhere).
    SettingsPreferencesStore();
    // A file of its own, for instance in a temporary folder.
    explicit SettingsPreferencesStore(const QString &fileName,
                                      QSettings::Format format = QSettings::IniFormat);
    ~SettingsPreferencesStore() override;

    QCoro::Task<> load() override;
    std::optional<bool> readBool(const QString &key) const override;
    std::optional<QString> readString(const QString &key) const override;
    QCoro::Task<> writeBool(QString key, bool value) override;
    QCoro::Task<> writeString(QString key, QString value) override;
    void finishPending() override;

private:
    using Open = std::function<std::unique_ptr<QSettings>()>;

    // The file's side, used by one job at a time on the worker thread.
    struct File
    {
        Open open;
        QVariantHash stored; // what the file holds, as far as this store knows
    };
    struct Loaded
    {
        QVariantHash values;
        std::optional<SettingsError> error;
    };
    struct Saved
    {
        QVariant stored; // what the file holds for the key afterwards; invalid when it holds nothing
        std::optional<SettingsError> error;
    };

    explicit SettingsPreferencesStore(Open open);
    static Loaded loadFile(File &file);
    static Saved saveValue(File &file, const QString &key, const QVariant &value);
    QCoro::Task<> write(QString key, QVariant value);

    std::shared_ptr<File> m_file;
    QThreadPool m_worker;
    std::optional<QFuture<Loaded>> m_loading;
    bool m_loaded = false;
    QVariantHash m_values;
    // The number of the latest write of each key, so that a failed write leaves a newer one alone.
    QHash<QString, quint64> m_latestWrite;
    quint64 m_writes = 0;
};
