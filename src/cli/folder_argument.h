#pragma once

#include <QCoreApplication>
#include <QString>
#include <optional>

// A folder named on the command line. Paths are bytes, held as FileNameCodec holds them, so that
// one that is not UTF-8, the working folder's included, names the folder it names.
class FolderArgument
{
    Q_DECLARE_TR_FUNCTIONS(FolderArgument)

public:
    // The path made absolute against the working folder, and cleaned; a file URL ("file:///...",
    // percent-encoded, as launchd agents name a path XML cannot carry) is its path byte for byte.
    static QString absolute(const QString &given);
    // Why the path cannot be the folder of a command ("Folder does not exist: …", "Not a folder:
    // …"); none when it is a folder, or a link to one.
    static std::optional<QString> problem(const QString &path);
};
