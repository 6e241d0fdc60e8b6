#include "first_frame.h"

#include <QApplication>
#include <QWidget>

// An empty Qt Widgets window, the yardstick for Tidora's time to its first frame.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(900, 860);
    new FirstFrame(window);
    window.show();
    return QApplication::exec();
}
