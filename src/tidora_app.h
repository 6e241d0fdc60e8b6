#pragma once

#include "providers/sorting_provider.h"

#include <memory>

class FolderDialog;
class FolderOpener;
class HomeScreen;
class QApplication;
class QScreen;

// The root of the program: applies the application-wide settings (title, the light theme, the
// locale) and shows the one window, whose content is the home screen. The one SortingProvider is
// created with the screen, when the window is first shown.
class TidoraApp
{
public:
    struct Options
    {
        SortingProvider::Services services;
        std::shared_ptr<FolderDialog> folderDialog; // the platform's dialog when empty
        std::shared_ptr<FolderOpener> folderOpener; // the desktop's file manager when empty
    };

    explicit TidoraApp(QApplication &application, Options options = {});
    ~TidoraApp();

    TidoraApp(const TidoraApp &) = delete;
    TidoraApp &operator=(const TidoraApp &) = delete;

    // Builds the home screen on the first call, and with it the SortingProvider; then shows it.
    void show();
    // Shows the window with the history open at the run.
    void showRun(qint64 run);

    // Both are null until the screen has been built.
    HomeScreen *homeScreen() const { return m_screen.get(); }
    SortingProvider *sortingProvider() const { return m_provider.get(); }

private:
    // Keeps the window's minimum size, and its size, within the screen it is on.
    void fitToScreen(const QScreen *screen, bool resize);

    Options m_options;
    // Declared before the screen, which refers to it, so that it outlives the screen.
    std::unique_ptr<SortingProvider> m_provider;
    std::unique_ptr<HomeScreen> m_screen;
};
