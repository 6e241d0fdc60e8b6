#include "cli/command_line.h"
#include "tidora_app.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // With a command the program runs on Qt Core alone: no display, no platform plugin.
    if (argc > 1) {
        QCoreApplication application(argc, argv);
        return CommandLine::run(QCoreApplication::arguments());
    }
    QApplication application(argc, argv);
    TidoraApp tidora(application);
    tidora.show();
    return QApplication::exec();
}
