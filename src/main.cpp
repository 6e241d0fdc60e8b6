#include "tidora_app.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    TidoraApp tidora(application);
    tidora.show();
    return QApplication::exec();
}
