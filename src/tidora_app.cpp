#include "tidora_app.h"

#include "screens/home_screen.h"
#include "screens/platform_folder_dialog.h"
#include "theme/app_theme.h"
#include "widgets/logo_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QScreen>

namespace {

// Wide enough for the 700-point column with its margins and a scroll bar.
constexpr QSize preferredSize(900, 860);
constexpr QSize minimumSize(480, 560);

} // namespace

TidoraApp::TidoraApp(QApplication &application, Options options)
    : m_options(std::move(options))
{
    if (!m_options.folderDialog)
        m_options.folderDialog = std::make_shared<PlatformFolderDialog>();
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
        m_provider = std::make_unique<SortingProvider>(m_options.services);
        m_screen = std::make_unique<HomeScreen>(*m_provider, *m_options.folderDialog);
        m_screen->setWindowTitle(QObject::tr("Tidora"));
        m_screen->setMinimumSize(minimumSize);
        QSize size = preferredSize;
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableSize());
        m_screen->resize(size.expandedTo(minimumSize));
    }
    m_screen->show();
}
