#pragma once

#include <QCoreApplication>
#include <QtMessageHandler>

// Held while the window's application starts: Qt ends a program it cannot find a display for with
// several lines of its own and an abort. With this held, such a start ends instead with one line
// saying that the window needs a display and that the commands do not, and with exitError.
class NoDisplayGuard
{
    Q_DECLARE_TR_FUNCTIONS(NoDisplayGuard)

public:
    NoDisplayGuard();
    ~NoDisplayGuard();
    NoDisplayGuard(const NoDisplayGuard &) = delete;
    NoDisplayGuard &operator=(const NoDisplayGuard &) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous;
};
