/*
 * Brackets a function with the Qt application, fonts and main loop it needs, calling it directly
 * without running the loop itself.
 */
#include "app/OffscreenViews.h"

#include "platform/QtMainLoop.h"
#include "themes/BundledFonts.h"
#include "themes/ThemeImages.h"

#include <QGuiApplication>

#include <cstdlib>

namespace ovra {

int withOffscreenViews(int argc, char** argv, const std::function<int()>& body)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt picks its platform while this object is constructed, so the variable has to be set
    // before.
    QGuiApplication app(argc, argv);
    app.setApplicationName("Ovra");
    BundledFonts::registerFonts();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    int status = body();
    // Finishes picture decoding while the loop is still registered and alive.
    ThemeImages::finishPrewarming();
    MainLoop::setMain(nullptr);
    return status;
}

} // namespace ovra
