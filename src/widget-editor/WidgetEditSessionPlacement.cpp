/*
 * Works out where widgets sit on a page: it carries boards to a new page size, predicts where a
 * spot will land and finds a slot for a new widget. Spots are placed by fractions of the page,
 * while `landing` answers in page units. `landing` and `placed` leave out widgets that Home hides.
 * `fit` changes the session through its setters; the other two only read it.
 */
#include "widget-editor/WidgetEditSession.h"

#include "themes/Scene.h"
#include "widgets/MenuSceneBackdrop.h"
#include "widgets/TileGrid.h"
#include "widgets/WidgetGrid.h"
#include "widgets/WidgetsLayer.h"

#include <array>
#include <cmath>
#include <span>

namespace ovra {

namespace {

// `x` and `y` are fractions of the page; `align` tells which part of the widget sits at `x`.
struct Slot {
    double x, y;
    const char* align;
};

// Tried in order: the top corners, then the lower sides, then the places between them.
constexpr std::array<Slot, 6> homeSlots{{
    {0.04, 0.07, "leading"},
    {0.96, 0.07, "trailing"},
    {0.04, 0.6, "leading"},
    {0.96, 0.6, "trailing"},
    {0.04, 0.34, "leading"},
    {0.96, 0.34, "trailing"},
}};

constexpr std::array<Slot, 9> pageSlots{{
    {0.06, 0.1, "leading"},
    {0.5, 0.1, "center"},
    {0.94, 0.1, "trailing"},
    {0.06, 0.36, "leading"},
    {0.5, 0.36, "center"},
    {0.94, 0.36, "trailing"},
    {0.06, 0.62, "leading"},
    {0.5, 0.62, "center"},
    {0.94, 0.62, "trailing"},
}};

// A widget within this distance of a slot's fractions takes it.
constexpr double slotReachX = 0.1;
// Slot rows are at least 0.26 apart, more than twice this reach, so one widget blocks at most one
// slot.
constexpr double slotReachY = 0.12;

} // namespace

void WidgetEditSession::fit(Size page)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes.
    if (!(page.width > 0) || !(page.height > 0))
        return;
    auto same = [&](WidgetScreen s) {
        auto it = pages_.find(s);
        return it != pages_.end() && it->second == page;
    };
    if (same(WidgetScreen::Widgets) && same(WidgetScreen::Home))
        return;
    // The old sizes are needed for the boards and for every recorded step, so the pages are
    // replaced last. A board without a known page is left as it is.
    const std::map<WidgetScreen, Size> old = pages_;
    auto carried = [&](Boards boards) {
        for (auto& [s, board] : boards)
            if (auto it = old.find(s); it != old.end())
                board = WidgetGrid::adapted(board, it->second, page);
        return boards;
    };
    setBoards(carried(boards()));
    // Recorded steps move along too; otherwise an undo after a resize would bring back spots meant
    // for the old size.
    for (Step& step : history_)
        step.boards = carried(std::move(step.boards));
    for (Step& step : future_)
        step.boards = carried(std::move(step.boards));
    setPages({{WidgetScreen::Widgets, page}, {WidgetScreen::Home, page}});
}

std::optional<Rect> WidgetEditSession::landing(const WidgetSpot& spot, std::optional<int> replacing, Size natural,
                                               Size page) const
{
    std::vector<WidgetSpot> board = scene().widgets;
    std::size_t target = board.size();
    if (replacing && *replacing >= 0 && *replacing < int(board.size())) {
        target = std::size_t(*replacing);
        board[target] = spot;
    } else {
        board.push_back(spot);
    }
    bool home = screen() == WidgetScreen::Home;
    std::vector<WidgetSpot> visible;
    std::optional<std::size_t> place;
    for (std::size_t i = 0; i < board.size(); ++i) {
        if (home && TileGrid::hiddenOnHome(board[i]))
            continue;
        // The index must count visible widgets only, as `arrange` sees just those: if the target
        // is third and the second is hidden, its place is 1.
        if (i == target)
            place = visible.size();
        visible.push_back(board[i]);
    }
    if (!place)
        return std::nullopt;
    std::optional<Rect> avoid;
    if (home)
        avoid = MenuSceneBackdrop::middle(page);
    const WidgetSpot a = WidgetsLayer::arrange(visible, page, avoid)[*place];
    double width = natural.width * a.size;
    double height = natural.height * a.size;
    // On a page 1000 wide, a widget 200 wide at 0.96 trailing starts at 960 - 200 = 760; at 0.5
    // centered it starts at 400.
    double left = a.x * page.width;
    if (a.align == "trailing")
        left -= width;
    else if (a.align == "center")
        left -= width / 2;
    return Rect{left, a.y * page.height, width, height};
}

WidgetSpot WidgetEditSession::placed(WidgetKind kind) const
{
    bool home = screen() == WidgetScreen::Home;
    std::span<const Slot> slots = home ? std::span<const Slot>(homeSlots) : std::span<const Slot>(pageSlots);
    std::vector<WidgetSpot> takers;
    for (const WidgetSpot& s : scene().widgets)
        if (!home || !TileGrid::hiddenOnHome(s))
            takers.push_back(s);
    // Stays the first slot when all are taken, so a new widget then overlaps instead of being
    // refused.
    const Slot* chosen = &slots.front();
    for (const Slot& slot : slots) {
        bool taken = false;
        for (const WidgetSpot& s : takers)
            if (std::abs(s.x - slot.x) < slotReachX && std::abs(s.y - slot.y) < slotReachY)
                taken = true;
        if (!taken) {
            chosen = &slot;
            break;
        }
    }
    // The starter spot supplies the kind's other values; its place and alignment are replaced by
    // the slot's.
    WidgetSpot spot = WidgetGrid::onGrid(TileGrid::starter(kind, screen()));
    spot.x = chosen->x;
    spot.y = chosen->y;
    spot.align = chosen->align;
    return spot;
}

} // namespace ovra
