#pragma once

#include "card.h"
#include "services/files/recent_folders.h"

#include <functional>

class AccentButton;
class PathField;
class QCompleter;
class QLabel;
class QStringListModel;
class RoundedPanel;
class SortingProvider;

// The first card: the chosen folder's path, which the user may also type or paste, or a
// placeholder, and the "Browse" button that starts choosing a folder; under them, why a typed path
// was not taken, and the summary of a run that ended after another folder was chosen. The desktop's
// recently used folders are offered as the path is typed, and all of them by Down.
class FolderSelector : public Card
{
    Q_OBJECT

public:
    FolderSelector(SortingProvider &provider, std::function<void()> onSelectFolder,
                   RecentFolders recentFolders = RecentFolders(), QWidget *parent = nullptr);
    ~FolderSelector() override;

    PathField *pathField() const { return m_path; }

private:
    void refresh();
    // Takes the typed path when it names a folder the user may sort, else says why.
    void choose(const QString &typed);
    void showProblem(const QString &problem);
    void offerRecentFolders();
    void showRecentFolders();

    SortingProvider &m_provider;
    RecentFolders m_recentFolders;
    RoundedPanel *m_field = nullptr;
    PathField *m_path = nullptr;
    QCompleter *m_completer = nullptr;
    QStringListModel *m_recent = nullptr;
    QLabel *m_problem = nullptr;
    QLabel *m_earlierRun = nullptr;
    AccentButton *m_browse = nullptr;
    std::optional<QString> m_shownFolder;
};
