#pragma once

#include "platform/Geometry.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

namespace ovra {

// The canvas's drawn layers that read no state of their own (HomeWidgetEditorGuides.cpp).

// The 80-point grid of the page and, on Home, the zone kept for the home block.
View editorGuides(const OverlayTheme& theme, Size page, bool home);
// The dashed mark where a dragged widget would land, 6 points outside its box.
View editorLandingMark(const OverlayTheme& theme, Rect box);

} // namespace ovra
