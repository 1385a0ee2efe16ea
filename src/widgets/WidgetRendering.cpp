#include "widgets/WidgetRendering.h"

#include "themes/ThemeRendering.h"
#include "ui/views/View.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetsLayer.h"

namespace ovra {

void installWidgetRendering()
{
    ThemeRendering::widgetsLayer = [](const OverlayTheme& theme, const std::vector<WidgetSpot>& spots) -> View {
        WidgetsLayer layer;
        layer.theme = theme;
        layer.spots = spots;
        layer.live = false;
        return layer.body();
    };
    ThemeRendering::withSampleWidgets = [](const std::function<void()>& body) { WidgetData::shared().withSamples(body); };
}

} // namespace ovra
