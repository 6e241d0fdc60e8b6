/*
 * Puts its own Qt message handler in place for as long as the guard lives, so that a fatal message
 * ends the program with one line; handle() is static, so the former handler reaches it through a
 * variable of this file.
 */
#include "cli/no_display_guard.h"

#include "cli/command_output.h"
#include "cli/exit_status.h"

#include <cstdlib>
#include <cstring>

namespace {

QtMessageHandler previousHandler = nullptr;

} // namespace

NoDisplayGuard::NoDisplayGuard()
    : m_previous(qInstallMessageHandler(handle))
{
    previousHandler = m_previous;
}

NoDisplayGuard::~NoDisplayGuard()
{
    qInstallMessageHandler(m_previous);
    previousHandler = nullptr;
}

void NoDisplayGuard::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The platform plugins' complaints lead to the fatal message below; that one line says it all.
    const bool platformNote = context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0;
    if (type == QtFatalMsg) {
        CommandOutput::printError(tr("no display for the window (DISPLAY and WAYLAND_DISPLAY name none that "
                                     "answers); the commands need none: see tidora --help"));
        // Ends the process at once: returning would let Qt abort after the fatal message, and no
        // destructors or exit handlers run.
        std::_Exit(exitError);
    }
    if (platformNote)
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        qt_message_output(type, context, message);
}
