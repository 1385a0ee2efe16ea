#pragma once

#include "platform/Geometry.h"
#include "themes/OverlayTheme.h"
#include "themes/WidgetSpot.h"
#include "themes/WidgetStyle.h"
#include "ui/Spring.h"
#include "ui/views/CoordinateSpace.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class ClickThroughAreas;
class SystemStats;
class WidgetData;
class WidgetView;

// One list of widgets on a page: each keeps its place unless it leaves the page or lands on an
// earlier one or on the reserved rectangle, then it moves to the nearest free place of the 80-point
// grid. Draws every widget at its place and scale and reports presses, sizes and frames upward by
// the widget's position in `spots`.
struct WidgetsLayer {
    // A long press that became a drag: it began, it moved, it ended (released or cancelled, once).
    struct Press {
        enum class Phase { Began, Moved, Ended };
        Phase phase = Phase::Began;
        int position = 0;
        Size translation;  // from where the drag began, global coordinates
        Point at;  // the pointer, global coordinates
        bool operator==(const Press&) const = default;
    };

    static constexpr double pitch = 80;
    static constexpr double gridInset = 8;
    static constexpr double pageTolerance = 0.5;
    static constexpr double avoidMargin = 16;
    static constexpr double overlapTolerance = 1;
    static constexpr double pressSeconds = 0.45;
    static constexpr double pressDistance = 6;
    static constexpr double heldScale = 1.04;

    OverlayTheme theme;
    std::vector<WidgetSpot> spots;
    bool live = true;
    std::optional<Rect> avoid;  // kept clear, grown by 16 points
    std::optional<std::string> current;
    std::optional<int> hidden;  // drawn invisible (the widget the editor drags), gestures kept
    std::function<void(int position, Size size)> onSize;
    std::shared_ptr<ClickThroughAreas> clickThrough;
    CoordinateSpace clickSpace = CoordinateSpace::named("ovraOverlay");
    std::optional<std::vector<int>> ids;
    bool animated = false;
    std::optional<WidgetStyle> look;
    // Without it there are no gestures and no menu.
    std::function<void(const Press&)> onPress;
    std::function<void()> onEdit;
    std::function<void(int position)> onRemove;
    WidgetData* data = nullptr;  // the shared data when unset
    SystemStats* stats = nullptr;  // the shared statistics when unset

    // The spots with each one that collides or leaves the page moved; same length and order.
    // What the page keeps free around the clock and agenda: the rectangle grown by `avoidMargin`
    // on every side; none stays none.
    static std::optional<Rect> clearZone(std::optional<Rect> clockAndAgenda);
    static std::vector<WidgetSpot> arrange(const std::vector<WidgetSpot>& spots, Size page, std::optional<Rect> avoid);
    // The free grid place nearest `rect`'s corner, or none.
    static std::optional<Rect> nearestFree(Rect rect, Size page, const std::vector<Rect>& taken);
    // The widget's box (its w × h, else its natural size, times `size`) hung from its anchor.
    static Rect frame(const WidgetSpot& spot, Size page);
    static Spring spring() { return Spring::withResponse(0.35, 0.82); }

    // The widget view of a spot, in the layer's look merged with the spot's own style.
    WidgetView widget(const WidgetSpot& spot) const;
    View body() const;

    // What changes the look: theme key, spots, live, current, hidden, ids, animated, look, and
    // `avoid` within a point. Actions and shared objects are left out.
    bool operator==(const WidgetsLayer& other) const;

    // The menu rows of a widget's secondary click: "Edit Widgets…" and "Remove Widget" as given.
    struct MenuRow {
        std::string title;
        std::string symbol;
        bool destructive = false;
    };
    std::vector<MenuRow> menuRows() const;
};

// The layer drawn again only when it differs from the one drawn last (by `==`).
View EquatableWidgetsLayer(WidgetsLayer layer);

} // namespace ovra
