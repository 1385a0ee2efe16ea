/*
 * Lays a round handle over the preview for each handle the style shows and lets it be dragged
 * across the grid. While a drag runs, the moving point is held in the component's state and the
 * style stays untouched, so the drag's starting place can still be worked out from the stored
 * cell. Release snaps the final point once more, writes it to the style and ends the drag. The
 * guide lines show for as long as a handle is being dragged.
 */
#include "theme-editing/LayoutHandles.h"

#include "theme-editing/GridSnap.h"
#include "ui/views/View.h"

#include <optional>

namespace ovra {

namespace {

struct DragState {
    // Holds the id of the handle being dragged, or nothing at rest; dragPoint has a meaning only
    // while this is set.
    std::optional<std::string> dragging;
    Point dragPoint;
};

// The way back from GridSnap::snap: column 6 and row 4 in a 480 × 320 area give (120, 80).
Point placeOf(double col, double row, Size area)
{
    return {area.width * col / GridSnap::columns, area.height * row / GridSnap::rows};
}

View guideGrid(Size area)
{
    return ShapeView(
               [](Rect r) {
                   Path path;
                   // Starts at 1 and stops before the last column, so the area's own edges get no
                   // line; the rows do the same.
                   for (int c = 1; c < int(GridSnap::columns); ++c) {
                       double x = r.x + r.width * c / GridSnap::columns;
                       path.moveTo({x, r.y});
                       path.lineTo({x, r.y + r.height});
                   }
                   for (int row = 1; row < int(GridSnap::rows); ++row) {
                       double y = r.y + r.height * row / GridSnap::rows;
                       path.moveTo({r.x, y});
                       path.lineTo({r.x + r.width, y});
                   }
                   return path;
               },
               Color::clear(), StrokeStyle{.width = 0.5}, Color::white(1, 0.14))
        .frame(area.width, area.height)
        .allowsHitTesting(false);
}

} // namespace

void LayoutHandles::commit(const std::string& id, double col, double row) const
{
    style.set(GridSnap::commit(style.get(), id, col, row));
}

View LayoutHandles::body() const
{
    LayoutHandles self = *this;
    return GeometryReader([self](Size area) {
        return Component("LayoutHandles", [self, area](Scope& s) {
            State<DragState> drag = s.state(DragState{});
            // The guide keeps its place when hidden, so the handles keep theirs (and the drag its node).
            Views layers{drag->dragging ? guideGrid(area) : EmptyView()};
            for (const GridSnap::Handle& handle : GridSnap::handles(self.style.get())) {
                bool active = drag->dragging == handle.id;
                Point stored = placeOf(handle.col, handle.row, area);
                // The dragged handle follows the snapped point in the state, the others their
                // stored cells.
                Point centre = active ? drag->dragPoint : stored;
                // Drags come in window points: the handle goes where it stood when the drag began, moved
                // as far as the pointer has.
                auto inArea = [stored](const DragValue& v) { return stored + v.translation; };
                std::string id = handle.id;
                Views disc{
                    Circle(self.theme.accent.opacity(active ? 1 : 0.85)),
                    StrokeBorder([](Rect r) { return Path::ellipse(r); }, Color::white(1, 0.9), StrokeStyle{.width = 1.5}),
                    SymbolView(handle.symbol).font(Font::system(10, FontWeight::Bold)).foreground(Color::white()),
                };
                layers.push_back(
                    ZStack(std::move(disc))
                        .frame(handleSize, handleSize)
                        .shadow(Color::black().opacity(0.4), 3)
                        .contentShape([](Rect r) { return Path::ellipse(r); })
                        .help(id.rfind("widget", 0) == 0 ? "Drag to move this widget" : "Drag to move")
                        .onDrag(
                            [drag, id, area, inArea](const DragValue& v) {
                                Point at = inArea(v);
                                // Snapping during the drag shows where a release would land. In a
                                // 480 point wide area, a handle stored at x 120 and dragged by 33
                                // is at column 7.65, which snaps to 7.5 and is drawn at 150.
                                GridSnap::Cell cell = GridSnap::snap(at.x, at.y, area.width, area.height);
                                drag.set(DragState{.dragging = id, .dragPoint = placeOf(cell.col, cell.row, area)});
                            },
                            [self, drag, id, area, inArea](const DragValue& v) {
                                Point at = inArea(v);
                                GridSnap::Cell cell = GridSnap::snap(at.x, at.y, area.width, area.height);
                                // The style is written before the drag is cleared. The other way
                                // round, a draw in between would put the handle back at its old
                                // cell.
                                self.commit(id, cell.col, cell.row);
                                DragState rest = drag.get();
                                rest.dragging.reset();
                                drag.set(rest);
                            },
                            1)
                        .offset(centre.x - handleSize / 2, centre.y - handleSize / 2)
                        .frame(Frame::fill().align(Alignment::topLeading()))
                        .id(id));
            }
            return ZStack(std::move(layers), Alignment::topLeading()).frame(area.width, area.height);
        });
    });
}

} // namespace ovra
