#include "first_frame.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// An empty Qt Widgets window, the yardstick for Tidora's time to its first frame. With --text it
// holds one line of text instead: the least any window that shows words pays for its fonts.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(900, 860);
    if (QApplication::arguments().contains(QLatin1String("--text"))) {
        auto *layout = new QVBoxLayout(&window);
        // The window keeps its size as the empty one does; the offscreen platform has no size hints.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        layout->addWidget(new QLabel(QStringLiteral("Select Folder"), &window));
    }
    new FirstFrame(window);
    window.show();
    return QApplication::exec();
}
