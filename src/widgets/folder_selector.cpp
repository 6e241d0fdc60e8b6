#include "folder_selector.h"

#include "accent_button.h"
#include "deferred_refresh.h"
#include "elided_label.h"
#include "icon_view.h"
#include "providers/sorting_provider.h"
#include "rounded_panel.h"
#include "text_style.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

FolderSelector::FolderSelector(SortingProvider &provider, std::function<void()> onSelectFolder,
                               QWidget *parent)
    : Card(parent)
    , m_provider(provider)
    , m_browse(new AccentButton(tr("Browse"), this))
{
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(new IconView(QStringLiteral("folder_open"), 22, QColor(AppTheme::textGrey), this));
    titleLine->addWidget(
        TextStyle{18, QFont::DemiBold, AppTheme::darkSlate}.label(tr("Select Folder"), this));
    titleLine->addStretch();
    contentLayout()->addLayout(titleLine);

    auto *field = new RoundedPanel(QColor(AppTheme::fieldFill), QColor(AppTheme::borderGrey), 12, this);
    auto *fieldLine = new QHBoxLayout(field);
    fieldLine->setContentsMargins(14, 12, 14, 12);
    fieldLine->setSpacing(10);
    fieldLine->addWidget(new IconView(QStringLiteral("folder"), 20, QColor(AppTheme::textGrey), field));
    m_path = new ElidedLabel(field);
    // The end of a path is the folder's own name: a long path loses its middle.
    m_path->setElideMode(Qt::ElideMiddle);
    fieldLine->addWidget(m_path, 1);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_browse->setStyleSheet(QStringLiteral("AccentButton { padding: 10px 22px; }"));
    m_browse->setAccessibleName(tr("Browse"));
    m_browse->setObjectName(QStringLiteral("browse"));
    m_browse->setAccessibleDescription(tr("Choose the folder to sort"));
    m_browse->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_browse, &QPushButton::clicked, this, [callback = std::move(onSelectFolder)] { callback(); });

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(field, 1);
    row->addWidget(m_browse);
    contentLayout()->addLayout(row);

    // A run that was still sorting the folder chosen before ends here, not on the status line.
    m_earlierRun = TextStyle{13, QFont::Normal, AppTheme::textGrey}.label(QString(), this);
    m_earlierRun->setWordWrap(true);
    contentLayout()->addWidget(m_earlierRun);

    new DeferredRefresh(
        provider, [this] { refresh(); }, this);
    refresh();
}

void FolderSelector::refresh()
{
    const auto &folder = m_provider.selectedFolder();
    if (folder) {
        TextStyle{15, QFont::Normal, AppTheme::darkSlate}.applyTo(m_path);
        m_path->setFullText(*folder);
    } else {
        TextStyle{15, QFont::Normal, AppTheme::dimGrey}.applyTo(m_path);
        m_path->setFullText(tr("/path/to/your/folder"));
        m_path->setAccessibleName(tr("No folder chosen"));
    }
    const std::optional<QString> &earlierRun = m_provider.earlierRunSummary();
    m_earlierRun->setText(earlierRun.value_or(QString()));
    m_earlierRun->setVisible(earlierRun.has_value());
}
