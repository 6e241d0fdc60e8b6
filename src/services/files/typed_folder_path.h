#pragma once

#include <QCoreApplication>
#include <QString>
#include <optional>

// A folder path as the user typed or pasted it: a path from the root, one from the home folder
// ("~/Downloads"), or a local file URL, whose percent-escaped bytes make any name, also one that
// is not UTF-8 (held as FileNameCodec has it). It is taken when it names a folder the user can
// read that is not one of the system's own.
class TypedFolderPath
{
    Q_DECLARE_TR_FUNCTIONS(TypedFolderPath)

public:
    struct Outcome
    {
        std::optional<QString> folder; // the absolute path, without "." or ".." or a trailing "/"
        QString problem;               // why there is none, in the user's words
    };

    // `home` is the user's home folder, for "~".
    static Outcome resolve(const QString &typed, const QString &home);

private:
    static Outcome check(const QString &path, const QString &home);
    static QString problemOnTheWay(const QString &path, const QString &home);
};
