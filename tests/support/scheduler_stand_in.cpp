/*
 * Puts shell scripts named systemctl and launchctl first on PATH and talks to them through files
 * in one temporary folder. Each run of a script writes its arguments to a numbered file under
 * calls, which calls() reads back, while the files unreachable and show steer its answer. The
 * destructor puts the old PATH back.
 */
#include "scheduler_stand_in.h"

#include <QDir>
#include <QFile>

namespace {

// The folder's path is written into the script in single quotes: TempFolder's paths hold none.
const char *const script = R"sh(#!/bin/sh
dir='@FOLDER@'
n=$(ls "$dir/calls" | wc -l)
{ printf '%s\0' "${0##*/}" "$@"; } > "$dir/calls/$(printf %05d "$n")"
if [ -e "$dir/unreachable" ]; then
    echo "Failed to connect to bus: No medium found" >&2
    exit 1
fi
if [ "$2" = show ] && [ -e "$dir/show" ]; then
    cat "$dir/show"
fi
exit 0
)sh";

} // namespace

SchedulerStandIn::SchedulerStandIn()
    : m_savedPath(qgetenv("PATH"))
{
    m_folder.makeFolder(QStringLiteral("calls"));
    const QByteArray text = QByteArray(script).replace("@FOLDER@", QFile::encodeName(m_folder.path()));
    for (const QString &name : {QStringLiteral("systemctl"), QStringLiteral("launchctl")}) {
        const QString path = m_folder.write(QStringLiteral("bin/") + name, text);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                        QFile::ReadGroup | QFile::ExeOther | QFile::ReadOther);
    }
    qputenv("PATH", QFile::encodeName(binFolder()) + ':' + m_savedPath);
}

SchedulerStandIn::~SchedulerStandIn()
{
    qputenv("PATH", m_savedPath);
}

QList<QStringList> SchedulerStandIn::calls() const
{
    QList<QStringList> calls;
    // The file names are padded to five digits, so the sorted list is in call order: 00002 comes
    // before 00010.
    for (const QString &name : m_folder.list(QStringLiteral("calls"))) {
        QByteArray recorded = m_folder.read(QStringLiteral("calls/") + name);
        // The script ends each argument with a NUL, so the last NUL goes before the split, or the
        // call would gain an empty final argument.
        recorded.chop(1);
        QStringList call;
        for (const QByteArray &argument : recorded.split('\0'))
            call.append(QString::fromUtf8(argument));
        calls.append(call);
    }
    return calls;
}

void SchedulerStandIn::clearCalls()
{
    for (const QString &name : m_folder.list(QStringLiteral("calls")))
        QFile::remove(m_folder.filePath(QStringLiteral("calls/") + name));
}

void SchedulerStandIn::setUnreachable(bool unreachable)
{
    // The script tests only whether this file exists, so its content does not matter.
    if (unreachable)
        m_folder.write(QStringLiteral("unreachable"));
    else
        QFile::remove(m_folder.filePath(QStringLiteral("unreachable")));
}

void SchedulerStandIn::setShowOutput(const QByteArray &output)
{
    m_folder.write(QStringLiteral("show"), output);
}
