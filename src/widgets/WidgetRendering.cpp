/*
 * Draws widgets outside the running overlay by filling in a WidgetsLayer by hand, and lends the
 * shared data its samples for one call.
 */
#include "widgets/WidgetRendering.h"

#include "ui/views/View.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetsLayer.h"

namespace ovra {

View WidgetRendering::widgetsLayer(const OverlayTheme& theme, const std::vector<WidgetSpot>& spots)
{
    WidgetsLayer layer;
    layer.theme = theme;
    layer.spots = spots;
    layer.live = false;
    return layer.body();
}

void WidgetRendering::withSampleWidgets(const std::function<void()>& body) { WidgetData::shared().withSamples(body); }

} // namespace ovra
