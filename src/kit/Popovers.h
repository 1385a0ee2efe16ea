#pragma once

#include "kit/PopupPlacement.h"
#include "ui/views/State.h"
#include "ui/views/Forward.h"

#include <functional>
#include <vector>

namespace ovra {

struct OverlayTheme;
struct OvraMenuItem;

// Shows `popover` in a themed popup anchored to the view while `isPresented` holds (also when it
// already holds as the view first shows), one main-loop turn later; the popup takes the keyboard and
// a click outside closes it and reaches the window below. When the popup center closes it, the
// flag is lowered; lowering the flag, or the view going away, closes it and the popups above it.
View themedPopover(View view, Binding<bool> isPresented, const OverlayTheme& theme, PopupPlacement placement,
                   std::function<View()> popover);

// A secondary click or a Control-click on the view opens `items` (built then) as a themed menu at the
// pointer; every other pointer event reaches the view as before. An empty list opens nothing.
View onContextClick(View view, const OverlayTheme& theme, std::function<std::vector<OvraMenuItem>()> items);

} // namespace ovra
