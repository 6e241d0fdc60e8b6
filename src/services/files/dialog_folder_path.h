#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The folder a desktop folder dialog chose, by its bytes. The dialogs hand back text: a native
// dialog a URL whose percent-escapes keep every byte, Qt's own dialog a path in which each byte
// that is not UTF-8 became U+FFFD, so that the folder it names does not exist. Such a name is
// matched against the entries of the folder above it; the one folder that reads the same is taken.
class DialogFolderPath
{
public:
    // The path as FileNameCodec holds it; nothing when no single folder answers to it.
    static std::optional<QString> resolve(const QUrl &chosen);
    static std::optional<QString> resolve(const QString &lossyPath);

private:
    static std::optional<QString> entryReadAs(const QString &parent, const QString &lossyName);
};
