#pragma once

#include "platform/Geometry.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"
#include "widgets/WidgetsLayer.h"

#include <functional>
#include <memory>

namespace ovra {

class ClickThroughAreas;
class MenuFlag;
class OverlayLiveness;
class WidgetEditState;

// Behind the menu's Home page: the user's Home widgets, clear of the home block, fading with the
// page.
struct MenuSceneBackdrop {
    OverlayTheme theme;
    std::shared_ptr<MenuFlag> shown;  // on while the Home page shows; always on when unset
    std::shared_ptr<OverlayLiveness> live;
    std::shared_ptr<WidgetEditState> editing;
    std::shared_ptr<ClickThroughAreas> clickThrough;
    std::function<void(const WidgetsLayer::Press&)> onPress;
    std::function<void()> onEdit;
    std::function<void(int position)> onRemove;

    // The part of a page kept for the home block: its measurement when made for this page size
    // (within a point), else 47.2 % × 62.2 % of the page, centred across and a little above centre.
    static Rect middle(Size page);

    View body() const;
};

} // namespace ovra
