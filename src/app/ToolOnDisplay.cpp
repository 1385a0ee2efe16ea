/*
 * Builds the surroundings a windowed tool needs, hands the backend to the tool and takes
 * everything down in reverse order.
 */
#include "app/ToolOnDisplay.h"

#include "app/LiveInputReadings.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "kit/PopupCenter.h"
#include "platform/QtMainLoop.h"
#include "themes/BundledFonts.h"
#include "ui/WindowBackend.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace ovra {

int runOnDisplay(int argc, char** argv, const char* purpose, const std::function<int(WindowBackend&)>& run)
{
    // One of the three variables is enough. The test comes before QApplication, which ends the
    // process itself when it can't reach a display.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Ovra: there is no display to %s on. Run it in a desktop session or under Xvfb.\n", purpose);
        return 1;
    }
    QApplication app(argc, argv);
    app.setApplicationName("Ovra");
    app.setQuitOnLastWindowClosed(false);
    BundledFonts::registerFonts();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    int status = 1;
    {
        // The inner scope destroys the backend while the application and the loop still exist.
        auto backend = makeX11WindowBackend();
        installThemeBackground(backend.get());
        installLiveInputReadings();
        status = run(*backend);
        // Popups own windows of this backend and of Qt: they go before either.
        PopupCenter::shared().close(0, false);
        PopupCenter::shared().releaseIdle();
        installThemeBackground(nullptr);
    }
    // The global pointer refers to a local, so it is cleared before the loop goes.
    MainLoop::setMain(nullptr);
    return status;
}

} // namespace ovra
