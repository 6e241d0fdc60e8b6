// Writes preferences in a process of its own, so that a test can read them as a later start of the
// program would: arguments are the file, then key, kind ("bool" or "text") and value, repeated.
#include "services/settings/settings_preferences_store.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

namespace {

QCoro::Task<> writeAll(SettingsPreferencesStore &store, QStringList arguments)
{
    QCoro::Task<> loading = store.load();
    co_await loading;
    for (qsizetype i = 0; i + 2 < arguments.size(); i += 3) {
        QCoro::Task<> writing = arguments[i + 1] == QLatin1String("bool")
                                    ? store.writeBool(arguments[i], arguments[i + 2] == QLatin1String("true"))
                                    : store.writeString(arguments[i], arguments[i + 2]);
        co_await writing;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    SettingsPreferencesStore store(arguments.takeFirst());
    QCoro::waitFor(writeAll(store, arguments));
    return 0;
}
