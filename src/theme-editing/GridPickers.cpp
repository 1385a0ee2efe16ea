/*
 * Draws two small controls for placing something on a grid: a field where a drag sets a column and
 * row, and a three by three block of cells that sets the anchor. Both keep their values in
 * bindings and draw from what those hold. In the field, a drag is turned from window points into
 * local ones, snapped to a cell and written to the bindings; the sketch is then placed so that its
 * anchor point lies on the chosen grid point.
 */
#include "theme-editing/GridPickers.h"

#include "kit/ThemeFont.h"
#include "theme-editing/GridSnap.h"
#include "ui/views/View.h"

#include <any>
#include <memory>

namespace ovra {

namespace {

// Width over height: a picker 240 wide is 160 high.
constexpr double aspect = 1.5;
// The sketch's size as shares of the field: 96 by 48 in a field of 240 by 160.
constexpr double sketchWidth = 0.4;
constexpr double sketchHeight = 0.3;
constexpr double pointSize = 10;

Path gridLines(Rect r, int step)
{
    Path path;
    // Starts at the first step and stops before the last column, so no line falls on the field's
    // own edges.
    for (int c = step; c < int(GridSnap::columns); c += step) {
        double x = r.x + r.width * c / GridSnap::columns;
        path.moveTo({x, r.y});
        path.lineTo({x, r.y + r.height});
    }
    for (int row = step; row < int(GridSnap::rows); row += step) {
        double y = r.y + r.height * row / GridSnap::rows;
        path.moveTo({r.x, y});
        path.lineTo({r.x + r.width, y});
    }
    return path;
}

Path centreCross(Rect r)
{
    Path path;
    path.moveTo({r.x + r.width / 2, r.y});
    path.lineTo({r.x + r.width / 2, r.y + r.height});
    path.moveTo({r.x, r.y + r.height / 2});
    path.lineTo({r.x + r.width, r.y + r.height / 2});
    return path;
}

} // namespace

View GridPointPicker::body() const
{
    GridPointPicker self = *this;
    static const std::string frameKey = "gridPointPicker";
    return Component("GridPointPicker", [self](Scope& s) {
        // Holds the field's last reported frame in window coordinates. It lives in the component's
        // state, so it survives rebuilds, and the drag handler shares it with the handler that
        // fills it. It is a plain value behind a pointer: writing to it asks for no redraw.
        auto origin = s.state(std::make_shared<Rect>()).get();
        Color text = self.theme.text, accent = self.theme.accent;
        double col = self.col.get(), row = self.row.get();
        UnitPoint unit = unitPoint(self.anchor);
        View drawing = GeometryReader([=](Size size) {
            double w = size.width, h = size.height;
            // Scales the grid point to the field: half of the columns in a width of 240 gives x =
            // 120.
            Point at{w * col / GridSnap::columns, h * row / GridSnap::rows};
            // Later layers lie on top, so the dot stays visible over the sketch. The sketch moves
            // back by its size times the anchor's unit point: 96 wide with a unit x of 0.5 shifts
            // it 48 to the left. Each offset is measured from the top left corner, which is why
            // both shapes sit in a filling frame with that alignment.
            Views layers{
                RoundedRectangle(8, text.opacity(0.06)),
                ShapeView([](Rect r) { return gridLines(r, 2); }, Color::clear(), StrokeStyle{.width = 0.5}, text.opacity(0.1)),
                ShapeView(centreCross, Color::clear(), StrokeStyle{.width = 0.5}, text.opacity(0.22)),
                RoundedRectangle(3, accent.opacity(0.25))
                    .frame(sketchWidth * w, sketchHeight * h)
                    .offset(at.x - sketchWidth * w * unit.x, at.y - sketchHeight * h * unit.y)
                    .frame(Frame::fill().align(Alignment::topLeading())),
                Circle(accent)
                    .overlay(StrokeBorder([](Rect r) { return Path::ellipse(r); }, text, StrokeStyle{.width = 1.5}))
                    .frame(pointSize, pointSize)
                    .offset(at.x - pointSize / 2, at.y - pointSize / 2)
                    .frame(Frame::fill().align(Alignment::topLeading())),
            };
            return ZStack(std::move(layers), Alignment::topLeading());
        });
        Binding<double> colBinding = self.col, rowBinding = self.row;
        // The rounded clip shapes the drawing, while the rectangular content shape lets the cut
        // corners take the pointer too.
        return drawing.frame(self.width, self.width / aspect)
            .clipShape([](Rect r) { return Path::roundedRect(r, 8); })
            .contentShape([](Rect r) { return Path::rect(r); })
            .framePreference(frameKey, CoordinateSpace::global())
            .onPreferenceChange(frameKey,
                                [origin](const std::vector<std::any>& values) {
                                    // Takes the latest value, and keeps the former frame when
                                    // nothing was reported or the value isn't a Rect.
                                    if (!values.empty())
                                        if (auto r = std::any_cast<Rect>(&values.back()))
                                            *origin = *r;
                                })
            .onDrag(
                [origin, colBinding, rowBinding](const DragValue& d) {
                    // Drags come in window points.
                    GridSnap::Cell cell = GridSnap::snap(d.location.x - origin->x, d.location.y - origin->y,
                                                         origin->width, origin->height);
                    // Two separate writes: between them the new column stands with the old row.
                    colBinding.set(cell.col);
                    rowBinding.set(cell.row);
                },
                {}, 0);
    });
}

std::string AnchorPicker::name(GridAnchor anchor)
{
    switch (anchor) {
    case GridAnchor::TopLeading: return "Top left";
    case GridAnchor::Top: return "Top";
    case GridAnchor::TopTrailing: return "Top right";
    case GridAnchor::Leading: return "Left";
    case GridAnchor::Center: return "Centre";
    case GridAnchor::Trailing: return "Right";
    case GridAnchor::BottomLeading: return "Bottom left";
    case GridAnchor::Bottom: return "Bottom";
    case GridAnchor::BottomTrailing: return "Bottom right";
    }
    // Reached only by a value outside the nine anchors.
    return "";
}

View AnchorPicker::body() const
{
    Color text = theme.text, accent = theme.accent;
    // Read once for the whole build, so the highlighted cell and the name beside it always agree.
    GridAnchor current = anchor.get();
    Views rows;
    for (int r = 0; r < 3; ++r) {
        Views cells;
        for (int c = 0; c < 3; ++c) {
            // Relies on the anchors being numbered row by row from the top left: r = 1 and c = 2
            // give 5, which has to be Trailing. Reordering the enum would make cells set the wrong
            // anchor.
            GridAnchor cell = GridAnchor(r * 3 + c);
            // Copied for the tap handler, which runs long after this loop and the picker value are
            // gone.
            Binding<GridAnchor> binding = anchor;
            cells.push_back(RoundedRectangle(3, cell == current ? accent : text.opacity(0.12))
                                .frame(18, 14)
                                .contentShape([](Rect rect) { return Path::rect(rect); })
                                .onTapGesture([binding, cell] { binding.set(cell); })
                                .accessibilityLabel(name(cell)));
        }
        rows.push_back(GridRow(std::move(cells)));
    }
    return HStack(Spacing(10), VAlign::Center,
                  {
                      Grid(std::move(rows), Alignment::center(), 3, 3).fixedSize(),
                      Text(name(current)).font(themeSystemFont(theme, 12)).foreground(text.opacity(0.6)),
                      Spacer(),
                  });
}

} // namespace ovra
