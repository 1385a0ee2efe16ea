/*
 * Passes each drawing request to the hook that an upper layer installed, or falls back to a still
 * background or a plain call, since calling an empty std::function would throw.
 */
#include "themes/ThemeRendering.h"

#include "themes/StillBackground.h"
#include "ui/Image.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

namespace ovra::ThemeRendering {

View overlayView(const Request& request)
{
    if (overlay)
        return overlay(request);
    return StillBackground(request.theme);
}

View backgroundView(const OverlayTheme& theme, bool animate)
{
    if (background)
        return background(theme, animate);
    return StillBackground(theme);
}

void runWithSampleWidgets(const std::function<void()>& body)
{
    if (withSampleWidgets)
        withSampleWidgets(body);
    else
        body();
}

Image renderStill(const View& view, Size points, double scale)
{
    // The view is captured by value and framed to the same size as the host; update() has to come
    // before the image is taken.
    ViewHost host([view, points] { return view.frame(points.width, points.height); }, points);
    host.update();
    return host.renderImage(scale, 0);
}

} // namespace ovra::ThemeRendering
