#include "child_script.h"

#include <QProcess>
#include <QtGlobal>

void ChildScript::run(const QString &folder, const QString &script)
{
    QProcess child;
    child.setWorkingDirectory(folder);
    child.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        qFatal("the child `%s` failed", qPrintable(script));
}
