#pragma once

#include "themes/OverlayTheme.h"
#include "themes/WidgetSpot.h"
#include "ui/views/Forward.h"
#include "widgets/WidgetScreen.h"
#include "widgets/WidgetsLayer.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

class ClickThroughAreas;
class MyWidgets;
class SystemStats;
class WidgetEditState;

// The user's widgets of one board on a menu page: as stored, or as the editor has them while it is
// open, adapted to the page, without what Home draws itself. Positions reported upward are positions
// in the board.
struct ScreenWidgets {
    WidgetScreen screen = WidgetScreen::Home;
    OverlayTheme theme;
    std::shared_ptr<WidgetEditState> editing;
    MyWidgets* mine = nullptr;  // the shared store when unset
    std::shared_ptr<ClickThroughAreas> clickThrough;
    std::function<void(const WidgetsLayer::Press&)> onPress;
    std::function<void()> onEdit;
    std::function<void(int position)> onRemove;
    WidgetData* data = nullptr;  // the shared data when unset
    SystemStats* stats = nullptr;  // the shared statistics when unset

    // The board's spots adapted to `page` and the board positions that are shown.
    struct Shown {
        std::vector<WidgetSpot> spots;
        std::vector<int> positions;
        bool editing = false;
    };
    Shown shown(Size page) const;
    // The layer drawn for a page of that size; none when nothing is shown outside the editor.
    std::optional<WidgetsLayer> layer(Size page) const;
    View body() const;
};

} // namespace ovra
