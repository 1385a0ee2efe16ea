#pragma once

#include "ui/views/Forward.h"

#include <functional>
#include <vector>

namespace ovra {

struct OverlayTheme;
struct WidgetSpot;

// How the theme stills and inspections draw the overlay's widgets.
namespace WidgetRendering {

// The overlay's widgets with the shared widget data, not live.
View widgetsLayer(const OverlayTheme& theme, const std::vector<WidgetSpot>& spots);
// Runs the body with the shared widget data on its sample values and puts the data back afterwards.
void withSampleWidgets(const std::function<void()>& body);

} // namespace WidgetRendering

} // namespace ovra
