#include "home_screen.h"

#include "about_box.h"
#include "card_column.h"
#include "folder_dialog.h"
#include "folder_opener.h"
#include "history_window.h"
#include "providers/rules_editor.h"
#include "providers/sorting_provider.h"
#include "rules_window.h"
#include "services/files/file_name_codec.h"
#include "services/system_clock.h"
#include "whole_plan_window.h"
#include "widgets/action_buttons.h"
#include "widgets/app_header.h"
#include "widgets/card.h"
#include "widgets/folder_selector.h"
#include "widgets/logo_view.h"
#include "widgets/options_section.h"
#include "widgets/path_field.h"
#include "widgets/preview_section.h"
#include "widgets/status_bar.h"
#include "window_shortcuts.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <sys/stat.h>

namespace {

// The one local folder a drag carries, or nothing.
std::optional<QString> droppedFolder(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return std::nullopt;
    // By the URL's bytes, so that a name that is not UTF-8 stays the folder's own.
    const std::optional<QString> folder =
        FileNameCodec::fromFileUrl(data->urls().front().toString(QUrl::FullyEncoded));
    struct stat status;
    if (!folder || ::stat(FileNameCodec::encode(*folder).constData(), &status) != 0 ||
        !S_ISDIR(status.st_mode))
        return std::nullopt;
    return QDir::cleanPath(*folder);
}

// The screen is the window the user sees: assistive technology is told it is a frame, not the
// filler a plain widget is taken for.
QAccessibleInterface *screenAsWindow(const QString &className, QObject *object)
{
    if (className == QLatin1String("HomeScreen") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

HomeScreen::HomeScreen(SortingProvider &provider, FolderDialog &folderDialog, FolderOpener &folderOpener,
                       QWidget *parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_folderDialog(folderDialog)
{
    // Every widget is made inside its final parent: moving a built subtree to a new parent makes
    // Qt restyle and polish all of it again, which is a good part of the start-up time.
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    // Neither the area nor its viewport paints: the screen's gradient shows behind the cards.
    m_scrollArea->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(m_scrollArea->viewport());

    m_top = new CardColumn(columnWidth, content);
    QVBoxLayout *cards = m_top->cards();
    cards->addWidget(new FolderSelector(
        provider, [this] { selectFolder(); }, m_recentFolders, m_top));
    auto *options = new OptionsSection(provider, m_top);
    connect(options, &OptionsSection::rulesRequested, this, &HomeScreen::rulesWindowRequested);
    cards->addWidget(options);
    cards->addWidget(new ActionButtons(provider, m_top));
    // The preview card has a column of its own, which widens with the window.
    m_previewColumn = new CardColumn(columnWidth, content);
    auto *preview = new PreviewSection(
        provider,
        [&folderOpener](const QString &folder, const QStringList &selected) {
            return selected.isEmpty() ? folderOpener.open(folder) : folderOpener.showItems(folder, selected);
        },
        [this](qint64 run) { openHistory(run); }, m_previewColumn);
    connect(preview, &PreviewSection::wholePlanRequested, this, &HomeScreen::openWholePlan);
    m_previewColumn->cards()->addWidget(preview);

    // Centred, each column gets the width it asks for or, in a narrower window, all there is
    // between the margins.
    m_middle = new QVBoxLayout(content);
    m_middle->setContentsMargins(columnMargin, columnMargin, columnMargin, columnMargin);
    m_middle->setSpacing(cards->spacing());
    m_middle->addWidget(m_top, 0, Qt::AlignHCenter);
    m_middle->addWidget(m_previewColumn, 0, Qt::AlignHCenter);
    m_middle->addStretch(1);
    // Styled before the scroll area first measures it, so that the texts are measured with the
    // fonts the style sheet gives them rather than measured first with the plain ones.
    content->ensurePolished();
    m_scrollArea->setWidget(content);
    m_scrollArea->setWidgetResizable(true);
    // Set after setWidget(), which turns the filling on.
    content->setAutoFillBackground(false);
    m_scrollArea->viewport()->installEventFilter(this);

    auto *screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);
    m_header = new AppHeader(
        LogoView::tidoraLogo(), this, [this] { openHistory(std::nullopt); }, [this] { openAbout(); });
    screen->addWidget(m_header);
    screen->addWidget(m_scrollArea, 1);
    auto *status = new StatusBar(provider, this);
    screen->addWidget(status);
    m_regularHeight = m_header->sizeHint().height() + columnMargin + m_top->sizeHint().height() +
                      status->sizeHint().height();

    // A control the keyboard reaches is scrolled into view, however it got the focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && m_scrollArea->widget()->isAncestorOf(now))
            m_scrollArea->ensureWidgetVisible(now, 0, columnMargin);
    });

    installShortcuts();
    connect(&provider, &SortingProvider::changed, this, &HomeScreen::noteSortedFolder);
    connect(this, &HomeScreen::rulesWindowRequested, this, &HomeScreen::openRules);
    static const bool windowRole = [] {
        QAccessible::installFactory(screenAsWindow);
        return true;
    }();
    Q_UNUSED(windowRole);
    setAccessibleName(tr("Tidora"));
    // "Show in history" on the notice of an automatic run opens the history on that run.
    if (const std::shared_ptr<Notifier> &notifier = provider.notifier())
        connect(notifier.get(), &Notifier::historyRequested, this, [this](qint64 run) { openHistory(run); });
    setAcceptDrops(true);
    // The window opens with no control focused, so that no focus ring shows until the user presses
    // Tab; a click on the background gives the focus back to the screen.
    setFocusPolicy(Qt::ClickFocus);
    setFocus();
}

QString HomeScreen::dialogStartFolder() const
{
    const std::optional<QString> &last = m_provider.selectedFolder();
    if (last && QFileInfo(*last).isDir())
        return *last;
    return QDir::homePath();
}

void HomeScreen::selectFolder()
{
    const QPointer<HomeScreen> self(this);
    const std::optional<QString> folder = m_folderDialog.chooseFolder(this, dialogStartFolder());
    // The screen may have gone while the dialog was open.
    if (!folder || !self)
        return;
    m_provider.setSelectedFolder(*folder);
}

void HomeScreen::noteSortedFolder()
{
    if (m_provider.isSorting()) {
        if (!m_sortingFolder)
            m_sortingFolder = m_provider.selectedFolder().value_or(QString());
        return;
    }
    if (!m_sortingFolder)
        return;
    const QString folder = *std::exchange(m_sortingFolder, std::nullopt);
    // A dry run sorted nothing, an automatic run was not the user's, and a run that ended after
    // another folder was chosen is no longer what the user works on.
    if (m_provider.sortCompleted() && !m_provider.runSummary().automatic &&
        m_provider.selectedFolder() == folder)
        m_recentFolders.add(folder, QDateTime::currentDateTimeUtc());
}

void HomeScreen::openRules()
{
    if (!m_rules) {
        auto *editor = new RulesEditor(RuleSet::userFilePath(), std::make_shared<SystemClock>());
        m_rules = new RulesWindow(*editor, this);
        editor->setParent(m_rules);
        const auto follow = [this, editor] {
            editor->setPreviewFolder(m_provider.selectedFolder().value_or(QString()));
            editor->setUseSmartPresets(m_provider.useSmartPresets());
        };
        follow();
        connect(&m_provider, &SortingProvider::changed, editor, follow);
        // The plan on the screen is made by the rules as saved.
        connect(editor, &RulesEditor::saved, this, [this] {
            if (m_provider.selectedFolder() && !m_provider.isScanning() && !m_provider.isSorting())
                m_provider.scanFolder();
        });
    }
    m_rules->show();
    m_rules->raise();
    m_rules->activateWindow();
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

void HomeScreen::openWholePlan()
{
    if (!m_wholePlan)
        m_wholePlan = new WholePlanWindow(m_provider, this);
    m_wholePlan->reload();
    m_wholePlan->show();
    m_wholePlan->raise();
    m_wholePlan->activateWindow();
}

void HomeScreen::openAbout()
{
    auto *about = new AboutBox(this);
    about->open();
}

void HomeScreen::installShortcuts()
{
    auto *keys = new WindowShortcuts(*this);
    const auto control = [this](const char *name) {
        return findChild<QAbstractButton *>(QLatin1String(name));
    };
    const auto alt = [](Qt::Key key) {
        return QKeySequence(Qt::ALT | key);
    };
    keys->press(control("browse"), {QKeySequence(Qt::CTRL | Qt::Key_O), alt(Qt::Key_B)});
    if (auto *path = findChild<PathField *>(QStringLiteral("folderPath"))) {
        const QList<QKeySequence> pathKeys{QKeySequence(Qt::CTRL | Qt::Key_L), alt(Qt::Key_L)};
        keys->add(tr("Folder path"), pathKeys, [path] {
            path->setFocus(Qt::ShortcutFocusReason);
            path->selectAll();
        });
        path->setHint(tr("%1 (%2)").arg(path->hint(), WindowShortcuts::keysText(pathKeys)));
    }
    keys->press(control("sort"), {QKeySequence(Qt::CTRL | Qt::Key_Return), alt(Qt::Key_S)});
    keys->press(control("stop"), {QKeySequence(Qt::Key_Escape), alt(Qt::Key_T)});
    keys->press(control("undo"), {QKeySequence(Qt::CTRL | Qt::Key_Z), alt(Qt::Key_U)});
    keys->press(control("details"), {alt(Qt::Key_E)});
    keys->press(control("openFolder"), {alt(Qt::Key_O)});
    keys->press(control("history"), {QKeySequence(Qt::CTRL | Qt::Key_H), alt(Qt::Key_H)});
    keys->press(control("about"), {QKeySequence(Qt::Key_F1)});
    keys->press(control("smartPresets"), {alt(Qt::Key_P)});
    keys->press(control("dryRun"), {alt(Qt::Key_D)});
    keys->press(control("autoSort"), {alt(Qt::Key_A)});
    keys->press(control("keepSorting"), {alt(Qt::Key_K)});
    if (auto *frequency = findChild<QWidget *>(QStringLiteral("frequency"))) {
        keys->add(tr("Frequency"), {alt(Qt::Key_F)}, [frequency] {
            if (frequency->isVisible())
                frequency->setFocus(Qt::ShortcutFocusReason);
        });
        frequency->setToolTip(WindowShortcuts::keysText({alt(Qt::Key_F)}));
    }
    m_rulesAction =
        keys->add(tr("Rules"), {QKeySequence(Qt::CTRL | Qt::Key_R)}, [this] { emit rulesWindowRequested(); });
    keys->add(tr("Quit"), {QKeySequence(Qt::CTRL | Qt::Key_Q)}, [this] { window()->close(); });
}

void HomeScreen::dragEnterEvent(QDragEnterEvent *event)
{
    if (droppedFolder(event->mimeData()))
        event->acceptProposedAction();
}

void HomeScreen::dropEvent(QDropEvent *event)
{
    const std::optional<QString> folder = droppedFolder(event->mimeData());
    if (!folder)
        return;
    event->acceptProposedAction();
    m_provider.setSelectedFolder(*folder);
}

bool HomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Resize)
        fitColumnsToViewport();
    return QWidget::eventFilter(watched, event);
}

void HomeScreen::resizeEvent(QResizeEvent *event)
{
    setCompact(height() < m_regularHeight);
    QWidget::resizeEvent(event);
}

void HomeScreen::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    m_header->setCompact(compact);
    for (CardColumn *column : {m_top, m_previewColumn}) {
        for (Card *card : column->findChildren<Card *>(Qt::FindDirectChildrenOnly))
            card->setCompact(compact);
    }
    m_top->findChild<ActionButtons *>()->setCompact(compact);
    const int gap = compact ? 8 : 12;
    m_top->cards()->setSpacing(gap);
    m_middle->setSpacing(gap);
    fitColumnsToViewport();
}

void HomeScreen::fitColumnsToViewport()
{
    // The scroll bar stands in the right margin rather than taking width from the column, which
    // so stays 700 wide in a window of 748.
    const int taken = m_scrollArea->width() - m_scrollArea->viewport()->width();
    const int right = std::max(0, columnMargin - taken);
    const int top = m_compact ? columnMargin / 2 : columnMargin;
    const QMargins margins(columnMargin, top, right, columnMargin);
    if (m_middle->contentsMargins() != margins)
        m_middle->setContentsMargins(margins);
    // Measured on the whole area, so that the scroll bar coming or going does not change it.
    m_previewColumn->setColumnWidth(
        std::clamp(columnWidth + m_scrollArea->width() - defaultWindowWidth, columnWidth, widePreviewWidth));
}

void HomeScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, QColor(0xFFF0F2F5));
    painter.fillRect(rect(), gradient);
}
