#pragma once

#include "card.h"

#include <functional>

class ElidedLabel;
class QPushButton;
class SortingProvider;

// The first card: the chosen folder's path, or a placeholder, and the "Browse" button that starts
// choosing a folder.
class FolderSelector : public Card
{
    Q_OBJECT

public:
    FolderSelector(SortingProvider &provider, std::function<void()> onSelectFolder,
                   QWidget *parent = nullptr);

private:
    void refresh();

    SortingProvider &m_provider;
    ElidedLabel *m_path;
    QPushButton *m_browse;
};
