#include "tidora_app.h"

#include "screens/desktop_folder_opener.h"
#include "screens/home_screen.h"
#include "screens/platform_folder_dialog.h"
#include "theme/app_theme.h"
#include "widgets/first_paint.h"
#include "widgets/logo_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QScreen>
#include <QWindow>

namespace {

// Wide enough for the 700-point column with its margins and a scroll bar.
constexpr QSize preferredSize(900, 860);
constexpr QSize minimumSize(480, 560);
// Room for the window manager's title bar and borders, which are not known before the window is
// shown: the whole frame, status bar included, stays on a screen of any size.
constexpr QSize frameAllowance(16, 48);

} // namespace

TidoraApp::TidoraApp(QApplication &application, Options options)
    : m_options(std::move(options))
{
    if (!m_options.folderDialog)
        m_options.folderDialog = std::make_shared<PlatformFolderDialog>();
    if (!m_options.folderOpener)
        m_options.folderOpener = std::make_shared<DesktopFolderOpener>();
    QGuiApplication::setApplicationDisplayName(QObject::tr("Tidora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDORA_VERSION));
    QGuiApplication::setWindowIcon(LogoView::tidoraLogo());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Always the light look, whatever the system's appearance.
    AppTheme::lightTheme().apply(application);
}

TidoraApp::~TidoraApp() = default;

void TidoraApp::show()
{
    if (!m_screen) {
        SortingProvider::Services services = m_options.services;
        services.deferRecovery = true;
        m_provider = std::make_unique<SortingProvider>(std::move(services));
        m_screen =
            std::make_unique<HomeScreen>(*m_provider, *m_options.folderDialog, *m_options.folderOpener);
        m_screen->setWindowTitle(QObject::tr("Tidora"));
        fitToScreen(QGuiApplication::primaryScreen(), true);
        // Nothing can be asked of the window before it is up, and whatever is asked first still
        // waits for the recovery; opening the journal meanwhile would only slow the window down.
        new FirstPaint(*m_screen, [provider = m_provider.get()] { provider->startRecovery(); });
        m_screen->show();
        // Moved to another screen, or with its screen's size or scale changed, the window fits again.
        QObject::connect(m_screen->windowHandle(), &QWindow::screenChanged, m_screen.get(),
                         [this](QScreen *screen) { fitToScreen(screen, false); });
        const auto watch = [this](QScreen *screen) {
            QObject::connect(screen, &QScreen::availableGeometryChanged, m_screen.get(), [this, screen] {
                if (m_screen->screen() == screen)
                    fitToScreen(screen, false);
            });
        };
        for (QScreen *screen : QGuiApplication::screens())
            watch(screen);
        QObject::connect(qApp, &QGuiApplication::screenAdded, m_screen.get(), watch);
        return;
    }
    m_screen->show();
}

void TidoraApp::showRun(qint64 run)
{
    show();
    m_screen->openHistory(run);
}

void TidoraApp::fitToScreen(const QScreen *screen, bool resize)
{
    // Sizes are in device-independent points, as the screen's available size is, whatever its scale.
    const QSize room =
        screen ? (screen->availableSize() - frameAllowance).expandedTo(QSize(1, 1)) : preferredSize;
    m_screen->setMinimumSize(minimumSize.boundedTo(room));
    if (resize)
        m_screen->resize(preferredSize.boundedTo(room));
    else if (m_screen->width() > room.width() || m_screen->height() > room.height())
        m_screen->resize(m_screen->size().boundedTo(room));
}
