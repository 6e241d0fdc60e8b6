#include "home_screen.h"

#include "card_column.h"
#include "folder_dialog.h"
#include "history_window.h"
#include "providers/sorting_provider.h"
#include "widgets/action_buttons.h"
#include "widgets/app_header.h"
#include "widgets/folder_selector.h"
#include "widgets/logo_view.h"
#include "widgets/options_section.h"
#include "widgets/preview_section.h"
#include "widgets/status_bar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

HomeScreen::HomeScreen(SortingProvider &provider, FolderDialog &folderDialog, QWidget *parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_folderDialog(folderDialog)
{
    // Every widget is made inside its final parent: moving a built subtree to a new parent makes
    // Qt restyle and polish all of it again, which is a good part of the start-up time.
    auto *scrollArea = new QScrollArea(this);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setFocusPolicy(Qt::NoFocus);
    scrollArea->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scrollArea->viewport());
    content->setAutoFillBackground(false);

    auto *column = new CardColumn(columnWidth, content);
    QVBoxLayout *cards = column->cards();
    cards->addWidget(new FolderSelector(
        provider, [this] { selectFolder(); }, column));
    cards->addWidget(new OptionsSection(provider, column));
    cards->addWidget(new ActionButtons(provider, column));
    cards->addWidget(new PreviewSection(provider, column, [this](qint64 run) { openHistory(run); }));

    // Centred, the column gets the width it asks for or, in a narrower window, all there is
    // between the margins.
    auto *middle = new QVBoxLayout(content);
    middle->setContentsMargins(columnMargin, columnMargin, columnMargin, columnMargin);
    middle->addWidget(column, 0, Qt::AlignHCenter);
    middle->addStretch(1);
    scrollArea->setWidget(content);
    scrollArea->setWidgetResizable(true);

    auto *screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);
    screen->addWidget(new AppHeader(LogoView::tidoraLogo(), this, [this] { openHistory(std::nullopt); }));
    screen->addWidget(scrollArea, 1);
    screen->addWidget(new StatusBar(provider, this));

    // The window opens with no control focused, so that no focus ring shows until the user presses
    // Tab; a click on the background gives the focus back to the screen.
    setFocusPolicy(Qt::ClickFocus);
    setFocus();
}

void HomeScreen::selectFolder()
{
    const QPointer<HomeScreen> self(this);
    const std::optional<QString> folder = m_folderDialog.chooseFolder(this);
    // The screen may have gone while the dialog was open.
    if (!folder || !self)
        return;
    m_provider.setSelectedFolder(*folder);
}

void HomeScreen::openHistory(std::optional<qint64> run)
{
    // Made at its first opening, so that the window's start pays nothing for it.
    if (!m_history)
        m_history = new HistoryWindow(m_provider, this);
    if (run)
        m_history->showRun(*run);
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
}

void HomeScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, QColor(0xFFF0F2F5));
    painter.fillRect(rect(), gradient);
}
