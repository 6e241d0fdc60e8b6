/*
 * Lets the user choose the folder to sort by typing it, by picking a recent one or by Browse, and
 * shows the provider's choice. Enter and a pick from the list both go through choose(), which
 * resolves the text and hands a good folder to the provider, while Browse only runs the callback
 * it was given. Changes come back through refresh(). Both methods keep m_shownFolder, which tells
 * a new folder from the one already shown.
 */
#include "folder_selector.h"

#include "accent_button.h"
#include "deferred_refresh.h"
#include "icon_view.h"
#include "path_field.h"
#include "providers/sorting_provider.h"
#include "rounded_panel.h"
#include "services/files/typed_folder_path.h"
#include "text_style.h"
#include "theme/app_theme.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringListModel>
#include <QVBoxLayout>

namespace {

// As the user knows a folder, which is also how it may be typed: "~/Downloads".
QString asTyped(const QString &folder)
{
    // The slash after the home folder matters: with home "/home/user", "/home/user/Music" becomes
    // "~/Music", but "/home/user2" stays whole. When home is the root, nothing is shortened.
    const QString home = QDir::homePath();
    if (home != QLatin1String("/") && (folder == home || folder.startsWith(home + u'/')))
        return u'~' + folder.mid(home.size());
    return folder;
}

} // namespace

FolderSelector::FolderSelector(SortingProvider &provider, std::function<void()> onSelectFolder,
                               RecentFolders recentFolders, QWidget *parent)
    : Card(parent)
    , m_provider(provider)
    , m_recentFolders(std::move(recentFolders))
{
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(new IconView(QStringLiteral("folder_open"), 22, QColor(AppTheme::textGrey), this));
    titleLine->addWidget(
        TextStyle{18, QFont::DemiBold, AppTheme::darkSlate}.label(tr("Select Folder"), this));
    titleLine->addStretch();
    contentLayout()->addLayout(titleLine);

    m_field = new RoundedPanel(QColor(AppTheme::fieldFill), QColor(AppTheme::borderGrey), 12, this);
    auto *fieldLine = new QHBoxLayout(m_field);
    fieldLine->setContentsMargins(14, 12, 14, 12);
    fieldLine->setSpacing(10);
    fieldLine->addWidget(new IconView(QStringLiteral("folder"), 20, QColor(AppTheme::textGrey), m_field));
    m_path = new PathField(m_field);
    m_path->setObjectName(QStringLiteral("folderPath"));
    TextStyle{15, QFont::Normal, AppTheme::darkSlate}.applyTo(m_path);
    QPalette palette = m_path->palette();
    palette.setColor(QPalette::Text, QColor(AppTheme::darkSlate));
    palette.setColor(QPalette::PlaceholderText, QColor(AppTheme::dimGrey));
    m_path->setPalette(palette);
    m_path->setPlaceholderText(tr("/path/to/your/folder"));
    m_path->setAccessibleName(tr("Folder to sort"));
    m_path->setHint(
        tr("Type or paste the path of a folder and press Enter; Down lists the folders used lately"));
    m_path->setAccessibleDescription(m_path->hint());
    fieldLine->addWidget(m_path, 1);
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_path, &QLineEdit::returnPressed, this, [this] { choose(m_path->text()); });
    // textEdited comes from the user's typing and not from setText(), so the problem goes as soon
    // as the user starts to correct the path.
    connect(m_path, &QLineEdit::textEdited, this, [this] { showProblem(QString()); });
    connect(m_path, &PathField::focusChanged, this, [this](bool focused) {
        m_field->setBorder(QColor(focused ? AppTheme::focusRing : AppTheme::borderGrey), focused ? 2 : 1);
        // Done on each focus, so that the completer exists before the first key is typed and its
        // list is up to date.
        if (focused)
            offerRecentFolders();
    });
    connect(m_path, &PathField::listRequested, this, &FolderSelector::showRecentFolders);

    // Made after the field, which so comes first in the tab order.
    m_browse = new AccentButton(tr("Browse"), this);
    m_browse->setStyleSheet(QStringLiteral("AccentButton { padding: 10px 22px; }"));
    m_browse->setAccessibleName(tr("Browse"));
    m_browse->setObjectName(QStringLiteral("browse"));
    m_browse->setAccessibleDescription(tr("Choose the folder to sort"));
    m_browse->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Called without a check, so the caller must pass a function that is not empty.
    connect(m_browse, &QPushButton::clicked, this, [callback = std::move(onSelectFolder)] { callback(); });

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(m_field, 1);
    row->addWidget(m_browse);
    contentLayout()->addLayout(row);

    m_problem = TextStyle{13, QFont::Normal, AppTheme::danger}.label(QString(), this);
    m_problem->setObjectName(QStringLiteral("pathProblem"));
    m_problem->setWordWrap(true);
    // As plain text, angle brackets in a message show as they are instead of being read as markup.
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->hide();
    contentLayout()->addWidget(m_problem);

    // A run that was still sorting the folder chosen before ends here, not on the status line.
    m_earlierRun = TextStyle{13, QFont::Normal, AppTheme::textGrey}.label(QString(), this);
    m_earlierRun->setWordWrap(true);
    contentLayout()->addWidget(m_earlierRun);

    // Owned by the card as its parent; no pointer is kept, because only the provider's
    // announcements need to reach it.
    new DeferredRefresh(
        provider, [this] { refresh(); }, this);
    // The provider may hold a folder already, and the deferred refresh acts only on later
    // announcements.
    refresh();
}

// The field loses the focus as the card's children go, after the card itself has gone.
FolderSelector::~FolderSelector()
{
    // Cuts all connections from the field to the card. Otherwise the focusChanged handler could
    // still run and use members already destroyed, such as m_recentFolders.
    m_path->disconnect(this);
}

void FolderSelector::refresh()
{
    // What the user typed stays until another folder is chosen.
    const std::optional<QString> &folder = m_provider.selectedFolder();
    // A sort run announces many changes with the same folder, and those pass by here without
    // touching the field or the problem under it.
    if (folder != m_shownFolder) {
        m_shownFolder = folder;
        m_path->setPath(folder.value_or(QString()));
        showProblem(QString());
    }
    const std::optional<QString> &earlierRun = m_provider.earlierRunSummary();
    m_earlierRun->setText(earlierRun.value_or(QString()));
    m_earlierRun->setVisible(earlierRun.has_value());
}

void FolderSelector::choose(const QString &typed)
{
    const TypedFolderPath::Outcome outcome = TypedFolderPath::resolve(typed, QDir::homePath());
    // On failure the typed text stays in the field to be corrected, and the provider keeps the
    // folder it had.
    if (!outcome.folder) {
        showProblem(outcome.problem);
        return;
    }
    showProblem(QString());
    // Noted before the provider is told, so the refresh that follows finds nothing new. The field
    // is set here too, because refresh() would skip it when the same folder is chosen again.
    m_shownFolder = outcome.folder;
    m_path->setPath(*outcome.folder);
    m_provider.setSelectedFolder(*outcome.folder);
}

void FolderSelector::showProblem(const QString &problem)
{
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    m_path->setAccessibleDescription(problem.isEmpty() ? m_path->hint() : problem);
}

void FolderSelector::offerRecentFolders()
{
    QStringList folders;
    for (const QString &folder : m_recentFolders.folders())
        folders << asTyped(folder);
    // Made once; later calls only replace the strings. Connecting again would run choose() twice
    // for one pick.
    if (!m_completer) {
        m_recent = new QStringListModel(this);
        m_completer = new QCompleter(m_recent, this);
        m_completer->setCaseSensitivity(Qt::CaseInsensitive);
        // Matches anywhere in the path: "down" finds "~/Downloads".
        m_completer->setFilterMode(Qt::MatchContains);
        m_completer->setCompletionMode(QCompleter::PopupCompletion);
        m_completer->popup()->setAccessibleName(tr("Folders used lately"));
        m_path->setCompleter(m_completer);
        connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this,
                [this](const QString &folder) { choose(folder); });
    }
    m_recent->setStringList(folders);
}

void FolderSelector::showRecentFolders()
{
    // Comes first because it creates m_recent and m_completer, which the lines below use
    // unchecked.
    offerRecentFolders();
    if (m_recent->rowCount() == 0)
        return;
    // An empty prefix matches every entry, so the whole list opens whatever the field holds.
    m_completer->setCompletionPrefix(QString());
    m_completer->complete();
}
