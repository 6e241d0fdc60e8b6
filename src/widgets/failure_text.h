#pragma once

#include <QCoreApplication>
#include <QString>

struct UnmovedFile;

// A file a run did not move, said the way the user can act on it: a permission problem names the
// folder that cannot be written or the file that cannot be read, not only the system's words.
class FailureText
{
    Q_DECLARE_TR_FUNCTIONS(FailureText)

public:
    // `folder` is the folder the run sorted, where the file lay.
    static QString describe(const UnmovedFile &file, const QString &folder);
};
