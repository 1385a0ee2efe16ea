#pragma once

#include "overlay/OverlayEnvironment.h"
#include "ui/views/Forward.h"

#include <vector>

namespace ovra {

class Canvas;
struct OverlayTheme;

// A short animation at every recent click (1.4 s), in the style of the theme's animated background:
// sparks (aurora, starfield), glitch (scanlines), water rings (rain), plain rings otherwise. Additive
// over a light-text (dark) theme. Runs only while a ripple is alive; takes no input.
View ClickRipplesLayer(std::vector<ClickRipple> ripples, const OverlayTheme& theme);

namespace ClickRipples {
// One frame of the ripples at `now`, drawn into the canvas.
void draw(Canvas& canvas, const std::vector<ClickRipple>& ripples, const OverlayTheme& theme, SystemTime now);
} // namespace ClickRipples

} // namespace ovra
