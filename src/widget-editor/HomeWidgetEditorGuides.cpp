/*
 * Draws the still layers of the editor: the grid lines, the dashed home zone and the landing mark.
 * editorGuides takes plain numbers from gridLines and freeZone and turns them into views. Both
 * views ignore hits and carry an equality key, which has to name whatever their drawing reads, or
 * a change would leave the old picture standing.
 */
#include "widget-editor/HomeWidgetEditor.h"

#include "ui/Canvas.h"
#include "ui/views/View.h"
#include "widget-editor/HomeWidgetEditorViews.h"
#include "widgets/MenuSceneBackdrop.h"

#include <cmath>
#include <tuple>

namespace ovra {

namespace {

constexpr double pitch = 80;

// Rounded to whole points (halves away from zero), then a quarter point in.
double lineAt(double v) { return std::round(v) + 0.25; }

} // namespace

// The remainder is split between both ends: a side of 1000 leaves 40, so the lines run from 20 to
// 980. A side of 800 leaves nothing and gets lines at both 0 and 800. A zero, negative or NaN side
// gives no lines.
std::vector<double> HomeWidgetEditor::gridLines(double side)
{
    std::vector<double> lines;
    if (!(side > 0))
        return lines;
    double start = std::fmod(side, pitch) / 2;
    for (double v = start; v <= side; v += pitch)
        lines.push_back(v);
    return lines;
}

std::optional<Rect> HomeWidgetEditor::freeZone(Size page)
{
    // Clipping comes before shrinking: an edge away from the page's border ends 8 points outside
    // the home block, and an edge cut by the page ends 8 points inside the page.
    Rect middle = MenuSceneBackdrop::middle(page).insetBy(-16, -16);
    Rect kept = middle.intersected({0, 0, page.width, page.height});
    if (kept.isEmpty())
        return std::nullopt;
    Rect zone = kept.insetBy(8, 8);
    if (zone.isEmpty())
        return std::nullopt;
    return zone;
}

View editorGuides(const OverlayTheme& theme, Size page, bool home)
{
    Color text = theme.text;
    View grid = CanvasView([text, page](Canvas& c, Size) {
        StrokeStyle line{.width = 0.5};
        auto xs = HomeWidgetEditor::gridLines(page.width);
        auto ys = HomeWidgetEditor::gridLines(page.height);
        for (std::size_t k = 0; k < xs.size(); ++k) {
            Path p;
            // A line at 20 is drawn at 20.25, so its half-point stroke covers 20 to 20.5.
            double x = lineAt(xs[k]);
            p.moveTo({x, 0}).lineTo({x, page.height});
            c.stroke(p, text.opacity(k % 2 == 0 ? 0.10 : 0.05), line);
        }
        for (std::size_t k = 0; k < ys.size(); ++k) {
            Path p;
            double y = lineAt(ys[k]);
            p.moveTo({0, y}).lineTo({page.width, y});
            c.stroke(p, text.opacity(k % 2 == 0 ? 0.10 : 0.05), line);
        }
    });
    Views layers{grid.frame(page.width, page.height)};
    if (home)
        if (auto zone = HomeWidgetEditor::freeZone(page)) {
            auto shape = [](Rect r) { return Path::roundedRect(r, 28); };
            StrokeStyle dashed{.width = 1, .miterLimit = 10, .dash = {5, 5}};
            layers.push_back(RoundedRectangle(28, text.opacity(0.04))
                                 .overlay(StrokeBorder(shape, text.opacity(0.14), dashed))
                                 .frame(zone->width, zone->height)
                                 .offset(zone->x, zone->y));
        }
    // Built and drawn again only when what it shows changes, not with every move over it.
    return ZStack(std::move(layers), Alignment::topLeading())
        .frame(page.width, page.height, Alignment::topLeading())
        .allowsHitTesting(false)
        .equatable(std::tuple{text, page.width, page.height, home});
}

// The key leaves out the position and the offset is applied outside it, so a mark that only moves
// keeps its drawing. A 144 by 64 box at (100, 200) gets a 156 by 76 frame at (94, 194).
View editorLandingMark(const OverlayTheme& theme, Rect r)
{
    auto shape = [](Rect b) { return Path::roundedRect(b, 18); };
    StrokeStyle dashed{.width = 1.5, .cap = LineCap::Butt, .join = LineJoin::Miter, .miterLimit = 10, .dash = {6, 5}};
    return RoundedRectangle(18, theme.text.opacity(0.06))
        .overlay(StrokeBorder(shape, theme.text.opacity(0.40), dashed))
        .frame(r.width + 12, r.height + 12)
        .equatable(std::tuple{theme.text, r.width, r.height})
        .offset(r.x - 6, r.y - 6)
        .allowsHitTesting(false)
        .transition(Transition::opacity());
}

} // namespace ovra
