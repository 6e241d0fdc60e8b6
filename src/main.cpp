#include "cli/command_line.h"
#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "cli/no_display_guard.h"
#include "services/files/file_name_codec.h"
#include "tidora_app.h"

#include <QApplication>
#include <optional>

int main(int argc, char *argv[])
{
    // A folder's path is bytes: taken as the codec keeps them, one that is not UTF-8 survives.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(FileNameCodec::decode(argv[i]));
    const std::optional<qint64> shownRun = CommandLine::windowRun(arguments);
    // With a command the program runs on Qt Core alone: no display, no platform plugin.
    if (argc > 1 && !shownRun) {
        QCoreApplication application(argc, argv);
        const int status = CommandLine::run(arguments);
        // What the command wrote must have arrived for it to have succeeded.
        const bool delivered = CommandOutput::closeStandardOutput();
        return delivered || status != exitSuccess ? status : exitError;
    }
    std::optional<NoDisplayGuard> guard(std::in_place);
    QApplication application(argc, argv);
    guard.reset();
    TidoraApp tidora(application);
    if (shownRun)
        tidora.showRun(*shownRun);
    else
        tidora.show();
    return QApplication::exec();
}
