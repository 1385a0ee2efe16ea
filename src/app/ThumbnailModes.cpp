#include "app/ThumbnailModes.h"

#include "app/OffscreenViews.h"
#include "platform/StdoutGuard.h"
#include "theme-rendering/ThemeRendering.h"
#include "theme-rendering/ThemeThumbnails.h"

namespace ovra {

int runDrawThumbnails(int argc, char** argv)
{
    // Digests go to the parent on the real standard output; anything else printed goes to stderr.
    int results = StdoutGuard::protect();
    return withOffscreenViews(argc, argv, [results] { return ThemeThumbnails::runHelperProcess(ThemeRenderer::standard(), results); });
}

int runThumbnailExport(int argc, char** argv, const std::string& folder)
{
    return withOffscreenViews(argc, argv, [&folder] { return ThemeThumbnails::exportTo(ThemeRenderer::standard(), folder) ? 0 : 1; });
}

} // namespace ovra
