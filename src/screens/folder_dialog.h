#pragma once

#include <QString>
#include <optional>

class QWidget;

// The folder-chooser dialog, passed in so that tests answer it without opening a window.
class FolderDialog
{
public:
    virtual ~FolderDialog() = default;

    // Blocks until the dialog closes; the chosen folder's absolute path, or nothing when the user
    // cancelled. The dialog opens showing startFolder.
    virtual std::optional<QString> chooseFolder(QWidget *parent, const QString &startFolder) = 0;
};
