/*
 * Turns one screen's board into the layer that draws it. shown() takes the board from the editor
 * or the store, adapts it to the page and notes the board position of each spot it keeps. layer()
 * uses those positions to translate both ways: the lifted widget's board position into a layer
 * index, and the indices in the layer's callbacks back into board positions. body() observes the
 * store, the editor and the Home parts, and builds the layer for the size it is given.
 */
#include "widgets/ScreenWidgets.h"

#include "ui/views/View.h"
#include "widgets/HomeParts.h"
#include "widgets/MenuSceneBackdrop.h"
#include "widgets/MyWidgets.h"
#include "widgets/TileGrid.h"
#include "widgets/WidgetEditState.h"
#include "widgets/WidgetGrid.h"
#include "widgets/WidgetSizes.h"

namespace ovra {

ScreenWidgets::Shown ScreenWidgets::shown(Size page) const
{
    MyWidgets& store = mine ? *mine : MyWidgets::shared();
    Shown out;
    const auto& boards = editing ? editing->boards.get() : std::nullopt;
    // An editor that holds no boards counts as closed, and the stored board is used.
    out.editing = boards.has_value();
    std::vector<WidgetSpot> board;
    std::optional<Size> laidOutFor;
    if (out.editing) {
        auto it = boards->find(screen);
        if (it != boards->end())
            board = it->second;
        auto p = editing->pages.get().find(screen);
        if (p != editing->pages.get().end())
            laidOutFor = p->second;
    } else {
        board = store.widgets(screen);
        const auto& pages = store.stored().pages;
        if (pages) {
            // The store keys its pages by the screen's raw value as text, the editor by the screen
            // itself.
            auto p = pages->find(std::string(rawValue(screen)));
            if (p != pages->end())
                laidOutFor = p->second;
        }
    }
    std::vector<WidgetSpot> adapted = WidgetGrid::adapted(board, laidOutFor, page);
    // Hidden spots are dropped only after adapting, so `i` still counts them and serves as the
    // board position: with the middle one of three hidden, positions become {0, 2}.
    for (std::size_t i = 0; i < adapted.size(); ++i) {
        if (screen == WidgetScreen::Home && TileGrid::hiddenOnHome(adapted[i]))
            continue;
        out.spots.push_back(adapted[i]);
        out.positions.push_back(int(i));
    }
    return out;
}

std::optional<WidgetsLayer> ScreenWidgets::layer(Size page) const
{
    Shown s = shown(page);
    // An empty board still gets a layer while it is being edited.
    if (s.positions.empty() && !s.editing)
        return std::nullopt;
    MyWidgets& store = mine ? *mine : MyWidgets::shared();
    WidgetsLayer layer;
    layer.theme = theme;
    layer.spots = s.spots;
    layer.live = true;
    layer.data = data;
    layer.stats = stats;
    if (screen == WidgetScreen::Home)
        layer.avoid = MenuSceneBackdrop::middle(page);
    auto lifted = editing ? editing->lifted.get() : std::nullopt;
    if (lifted && lifted->screen == screen) {
        // The lifted index is a board position, but the layer needs its own index: with positions
        // {0, 2}, lifting board position 2 hides spot 1.
        auto at = std::find(s.positions.begin(), s.positions.end(), lifted->index);
        if (at != s.positions.end())
            layer.hidden = int(at - s.positions.begin());
    }
    std::vector<int> ids;
    const auto& idLists = editing ? editing->ids.get() : std::nullopt;
    const std::vector<int>* list = nullptr;
    if (idLists) {
        auto it = idLists->find(screen);
        if (it != idLists->end())
            list = &it->second;
    }
    // Without an id list the position itself is the id. Past the list's end, ~p gives a negative
    // id that differs for each position, such as -4 for position 3.
    for (int p : s.positions)
        ids.push_back(list ? (std::size_t(p) < list->size() ? (*list)[std::size_t(p)] : ~p) : p);
    layer.ids = ids;
    layer.animated = s.editing;
    layer.look = WidgetGrid::look(theme, s.editing ? editing->style.get() : store.stored().style);
    std::vector<int> positions = s.positions;
    // Holds its own copy of the positions, since the callbacks outlive this call. An index out of
    // range gives nothing, and the callback using it then does nothing.
    auto toBoard = [positions](int i) -> std::optional<int> {
        if (i < 0 || std::size_t(i) >= positions.size())
            return std::nullopt;
        return positions[std::size_t(i)];
    };
    if (editing) {
        // Held weakly, so the callback doesn't keep the editor's state alive and a size reported
        // after it is gone is dropped.
        std::weak_ptr<WidgetEditState> state = editing;
        WidgetScreen which = screen;
        layer.onSize = [state, which, toBoard](int i, Size size) {
            auto e = state.lock();
            auto p = toBoard(i);
            if (e && p)
                e->sizes(which).set(*p, size);
        };
    }
    layer.clickThrough = clickThrough;
    layer.clickSpace = CoordinateSpace::global();
    if (onPress) {
        auto report = onPress;
        layer.onPress = [report, toBoard](const WidgetsLayer::Press& press) {
            if (auto p = toBoard(press.position)) {
                WidgetsLayer::Press mapped = press;
                mapped.position = *p;
                report(mapped);
            }
        };
    }
    if (onRemove) {
        auto remove = onRemove;
        layer.onRemove = [remove, toBoard](int i) {
            if (auto p = toBoard(i))
                remove(*p);
        };
    }
    layer.onEdit = onEdit;
    return layer;
}

View ScreenWidgets::body() const
{
    ScreenWidgets self = *this;
    return Component("ScreenWidgets", [self](Scope& s) {
        MyWidgets& store = self.mine ? *self.mine : MyWidgets::shared();
        s.observe(observing(store));
        if (self.editing)
            s.observe(self.editing);
        // Home parts: a shared object that lives for the process.
        s.observe(std::shared_ptr<Observable>(std::shared_ptr<Observable>{}, &HomeParts::shared()));
        return GeometryReader([self](Size page) -> View {
            auto layer = self.layer(page);
            if (!layer)
                return EmptyView();
            return EquatableWidgetsLayer(*layer);
        });
    });
}

} // namespace ovra
