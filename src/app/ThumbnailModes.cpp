#include "app/ThumbnailModes.h"

#include "platform/QtMainLoop.h"
#include "platform/StdoutGuard.h"
#include "themes/BundledFonts.h"
#include "themes/ThemeThumbnails.h"

#include <QGuiApplication>

#include <cstdlib>

namespace ovra {

namespace {

// Off screen, with the fonts the themes name and a main loop for the views.
template <class F>
int withOffscreenViews(int argc, char** argv, F body)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    app.setApplicationName("Ovra");
    BundledFonts::registerFonts();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    int status = body();
    MainLoop::setMain(nullptr);
    return status;
}

} // namespace

int runDrawThumbnails(int argc, char** argv)
{
    // Digests go to the parent on the real standard output; anything else printed goes to stderr.
    int results = StdoutGuard::protect();
    return withOffscreenViews(argc, argv, [results] { return ThemeThumbnails::runHelperProcess(results); });
}

int runThumbnailExport(int argc, char** argv, const std::string& folder)
{
    return withOffscreenViews(argc, argv, [&folder] { return ThemeThumbnails::exportTo(folder) ? 0 : 1; });
}

} // namespace ovra
