#pragma once

#include "card.h"

#include <functional>

class AccentButton;
class ElidedLabel;
class QLabel;
class SortingProvider;

// The first card: the chosen folder's path, or a placeholder, and the "Browse" button that starts
// choosing a folder; under them, the summary of a run that ended after another folder was chosen.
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
    QLabel *m_earlierRun = nullptr;
    AccentButton *m_browse;
};
