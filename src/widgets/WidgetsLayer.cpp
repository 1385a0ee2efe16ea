/*
 * Lays a list of widgets out on a page and builds the view that draws them. Once the page size is
 * known, body has arrange settle the places in list order, then wraps each widget in its reports,
 * gestures, menu, animation and scale. arrange takes a spot's rectangle from frame and, where it
 * doesn't fit, a grid place from nearestFree. List order and length are kept throughout, because
 * callbacks name a widget by its position. EquatableWidgetsLayer keeps the view drawn last and
 * builds a new one when the layer compares unequal.
 */
#include "widgets/WidgetsLayer.h"

#include "kit/GridPlaceLayout.h"
#include "kit/OvraPicker.h"
#include "kit/Popovers.h"
#include "overlay/ClickThroughAreas.h"
#include "themes/Scene.h"
#include "ui/views/LongPressDragGesture.h"
#include "ui/views/View.h"
#include "widgets/TileGrid.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ovra {

namespace {

// Overlap of positive area; frames that only touch don't collide.
bool overlaps(const Rect& a, const Rect& b)
{
    return std::min(a.maxX(), b.maxX()) > std::max(a.minX(), b.minX()) &&
           std::min(a.maxY(), b.maxY()) > std::max(a.minY(), b.minY());
}

// Only the candidate is shrunk, by overlapTolerance on each side, so it may reach up to one point
// into a taken frame. A frame ending at 100 passes beside one starting at 99 (99 is not above 99)
// and collides with one starting at 98.
bool collides(const Rect& frame, const std::vector<Rect>& taken)
{
    Rect inner = frame.insetBy(WidgetsLayer::overlapTolerance, WidgetsLayer::overlapTolerance);
    for (const Rect& t : taken)
        if (overlaps(inner, t))
            return true;
    return false;
}

bool inside(const Rect& frame, const Rect& bounds)
{
    return frame.minX() >= bounds.minX() && frame.minY() >= bounds.minY() && frame.maxX() <= bounds.maxX() &&
           frame.maxY() <= bounds.maxY();
}

std::string themeKey(const OverlayTheme& theme) { return theme.styleKey.empty() ? theme.id : theme.styleKey; }

// Two absent rectangles match, and an absent one never matches a present one. Otherwise each edge
// has to differ by less than a point, so a reserved area that jitters by fractions causes no
// redraw.
bool close(const std::optional<Rect>& a, const std::optional<Rect>& b)
{
    if (!a || !b)
        return !a && !b;
    return std::abs(a->minX() - b->minX()) < 1 && std::abs(a->minY() - b->minY()) < 1 &&
           std::abs(a->maxX() - b->maxX()) < 1 && std::abs(a->maxY() - b->maxY()) < 1;
}

// Unknown alignments fall back to leading, as in WidgetsLayer::frame. The two have to agree, or a
// widget is drawn elsewhere than the rectangle its collisions were checked with.
GridAnchor topAnchor(const std::string& align)
{
    if (align == "trailing")
        return GridAnchor::TopTrailing;
    if (align == "center")
        return GridAnchor::Top;
    return GridAnchor::TopLeading;
}

// A system widget without a list of metrics counts as showing the battery, while a list that
// leaves it out, even an empty one, does not.
bool wantsBattery(const WidgetSpot& spot)
{
    if (spot.kind != WidgetKind::System)
        return false;
    if (!spot.options || !spot.options->metrics)
        return true;
    const auto& m = *spot.options->metrics;
    return std::find(m.begin(), m.end(), "battery") != m.end();
}

const char* const sizeKey = "widgetsLayer.size";
const char* const frameKey = "widgetsLayer.frame";

// The long press that lifts a widget, alongside the widget's own buttons: it grows a little while
// held, reports began, every move, and exactly one end (released or cancelled).
View pressable(View widget, int index, std::function<void(const WidgetsLayer::Press&)> report)
{
    return Component("WidgetPress", [widget, index, report](Scope& s) {
        auto held = s.state(false);
        LongPressDragGesture lift;
        lift.minimumDuration = WidgetsLayer::pressSeconds;
        lift.maximumDistance = WidgetsLayer::pressDistance;
        lift.space = CoordinateSpace::global();
        lift.began = [held, index, report] {
            held.set(true);
            report({WidgetsLayer::Press::Phase::Began, index, {}, {}});
        };
        lift.changed = [index, report](const DragValue& v) {
            report({WidgetsLayer::Press::Phase::Moved, index, {v.translation.x, v.translation.y}, v.location});
        };
        // Release and cancellation are reported alike, and the flag passed with them is ignored.
        // Without a last drag value the translation and the point keep their defaults, so a
        // receiver can't count on the end's location.
        lift.ended = [held, index, report](const std::optional<DragValue>& last, bool) {
            held.set(false);
            WidgetsLayer::Press end{WidgetsLayer::Press::Phase::Ended, index, {}, {}};
            if (last) {
                end.translation = {last->translation.x, last->translation.y};
                end.at = last->location;
            }
            report(end);
        };
        return widget.scaleEffect(held.get() ? WidgetsLayer::heldScale : 1)
            .animation(ViewAnimation::springy(Spring::withResponse(0.3, 0.75)), held.get())
            .onLongPressDrag(lift);
    });
}

} // namespace

// Turns a spot's fractions of the page into points. x is the left edge, the middle or the right
// edge depending on align, y the top. On a page 1000 wide, a centred spot at x 0.5 with a
// 200-point box at size 1.5 is 300 wide and starts at 350. A width without a height, or the
// reverse, is ignored.
Rect WidgetsLayer::frame(const WidgetSpot& spot, Size page)
{
    Size box = spot.w && spot.h ? Size{*spot.w, *spot.h} : WidgetView::natural(spot);
    double w = box.width * spot.size, h = box.height * spot.size;
    double ax = spot.x * page.width, ay = spot.y * page.height;
    double left = spot.align == "trailing" ? ax - w : spot.align == "center" ? ax - w / 2 : ax;
    return {left, ay, w, h};
}

namespace {

// The grid lines from `origin` on, one `pitch` apart, where a box of `length` ends by `limit`
// (summed line by line, as the places have always been).
std::vector<double> gridLines(double origin, double length, double limit)
{
    std::vector<double> lines;
    double span = limit - length - origin;
    // A box longer than the room makes span negative, and a negative double has no defined
    // conversion to an unsigned size. The loop below then adds no line.
    if (span >= 0)
        lines.reserve(std::size_t(span / WidgetsLayer::pitch) + 2);
    for (double at = origin; at + length <= limit; at += WidgetsLayer::pitch)
        lines.push_back(at);
    return lines;
}

// Which of `taken` a box of `length` at `line` (its inner part) overlaps along one axis, as bits
// of `words` 64-bit words from `bits`. Overlapping along both axes is colliding.
void overlapBits(double line, double length, const std::vector<Rect>& taken, bool horizontal, std::uint64_t* bits,
                 std::size_t words)
{
    std::fill(bits, bits + words, 0);
    Rect inner = (horizontal ? Rect{line, 0, length, 0} : Rect{0, line, 0, length})
                     .insetBy(WidgetsLayer::overlapTolerance, WidgetsLayer::overlapTolerance);
    for (std::size_t t = 0; t < taken.size(); ++t) {
        bool over = horizontal ? std::min(inner.maxX(), taken[t].maxX()) > std::max(inner.minX(), taken[t].minX())
                               : std::min(inner.maxY(), taken[t].maxY()) > std::max(inner.minY(), taken[t].minY());
        // Frame 70, for instance, is bit 6 of word 1.
        if (over)
            bits[t / 64] |= std::uint64_t(1) << (t % 64);
    }
}

// The indices of `d2`, squared distances of evenly spaced lines from a point, in order of
// distance: outwards from the nearest line, the nearer side first.
std::vector<std::size_t> nearestFirst(const std::vector<double>& d2)
{
    // For lines at 0, 80 and 160 and a point at 90 the squares are 8100, 100 and 4900, and the
    // order is 1, 2, 0. On a tie the lower index goes first.
    std::vector<std::size_t> order;
    order.reserve(d2.size());
    if (d2.empty())
        return order;
    std::size_t nearest = 0;
    for (std::size_t k = 1; k < d2.size(); ++k)
        if (d2[k] < d2[nearest])
            nearest = k;
    // Distances fall towards the nearest line and rise past it, so two runs outwards merge in order.
    std::size_t left = nearest + 1, right = nearest + 1;  // next on the left is left - 1
    while (left > 0 || right < d2.size()) {
        if (right >= d2.size() || (left > 0 && d2[left - 1] <= d2[right]))
            order.push_back(--left);
        else
            order.push_back(right++);
    }
    return order;
}

} // namespace

std::optional<Rect> WidgetsLayer::nearestFree(Rect rect, Size page, const std::vector<Rect>& taken)
{
    if (std::isnan(rect.x) || std::isnan(rect.y))
        return std::nullopt;  // no place is at a distance
    // What the page has left over after whole pitches is split between both sides, which centres
    // the grid. A page 1512 wide leaves 72, so 36 a side, and with gridInset the first column
    // starts at 44.
    double mx = std::fmod(page.width, pitch) / 2, my = std::fmod(page.height, pitch) / 2;
    std::vector<double> xs = gridLines(mx + gridInset, rect.width, page.width - mx - gridInset + pageTolerance);
    std::vector<double> ys = gridLines(my + gridInset, rect.height, page.height - my - gridInset + pageTolerance);
    // A place collides when its column and its row overlap the same taken frame: the overlaps
    // are found once per row and per column visited, not once per place.
    std::size_t words = std::max<std::size_t>(1, (taken.size() + 63) / 64);
    // One block of words per row, filled ahead, plus a last block for the column being visited.
    // With nothing taken there is still one word, left at zero.
    std::vector<std::uint64_t> bits((ys.size() + 1) * words);
    std::uint64_t* column = bits.data() + ys.size() * words;
    std::vector<double> dx2(xs.size()), dy2(ys.size());
    for (std::size_t i = 0; i < xs.size(); ++i)
        dx2[i] = (xs[i] - rect.x) * (xs[i] - rect.x);
    for (std::size_t j = 0; j < ys.size(); ++j) {
        overlapBits(ys[j], rect.height, taken, false, bits.data() + j * words, words);
        dy2[j] = (ys[j] - rect.y) * (ys[j] - rect.y);
    }
    // Columns and rows nearest first: the search ends at the first column, and within a column at
    // the first row, farther than the best place. Of places as near as each other the first
    // column wins, then the first row.
    std::vector<std::size_t> columns = nearestFirst(dx2), rows = nearestFirst(dy2);
    std::optional<std::pair<std::size_t, std::size_t>> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i : columns) {
        // Strictly farther, so that a column exactly as far as the best place is still tried: its
        // nearest row may tie, and the tie is settled by index.
        if (dx2[i] > bestDistance)
            break;
        overlapBits(xs[i], rect.width, taken, true, column, words);
        for (std::size_t j : rows) {
            double d = dx2[i] + dy2[j];
            if (d > bestDistance)
                break;
            // The indices decide ties because columns are visited by distance, not from left to
            // right. Testing best first also keeps an infinite distance, equal to the starting
            // value, from reading an empty pair.
            bool nearer = d < bestDistance || (best && d == bestDistance && std::pair(i, j) < *best);
            if (!nearer)
                continue;
            const std::uint64_t* row = bits.data() + j * words;
            bool collides = false;
            // A shared bit means that one and the same taken frame overlaps this column and this
            // row. Different frames on the two axes leave the place free.
            for (std::size_t w = 0; w < words && !collides; ++w)
                collides = (column[w] & row[w]) != 0;
            if (collides)
                continue;
            best = std::pair(i, j);
            bestDistance = d;
        }
    }
    if (!best)
        return std::nullopt;
    return Rect{xs[best->first], ys[best->second], rect.width, rect.height};
}

std::optional<Rect> WidgetsLayer::clearZone(std::optional<Rect> clockAndAgenda)
{
    if (!clockAndAgenda)
        return std::nullopt;
    return clockAndAgenda->insetBy(-avoidMargin, -avoidMargin);
}

// Goes through the spots once, in order, against the frames settled so far. Earlier widgets
// therefore never move for later ones, and reordering the list can change the result.
std::vector<WidgetSpot> WidgetsLayer::arrange(const std::vector<WidgetSpot>& spots, Size page, std::optional<Rect> avoid)
{
    if (!(page.width > 0) || !(page.height > 0))
        return spots;
    std::vector<Rect> taken;
    taken.reserve(spots.size() + 1);
    if (auto zone = clearZone(avoid))
        taken.push_back(*zone);
    Rect bounds = Rect{0, 0, page.width, page.height}.insetBy(-pageTolerance, -pageTolerance);
    std::vector<WidgetSpot> out;
    out.reserve(spots.size());
    for (const WidgetSpot& spot : spots) {
        Rect f = frame(spot, page);
        std::optional<Rect> free;
        if (!inside(f, bounds) || collides(f, taken))
            free = nearestFree(f, page, taken);
        if (free) {
            // The frame is worked out again from the spot just stored, so that later widgets avoid
            // the place that spot stands for and not the one nearestFree proposed.
            out.push_back(TileGrid::spot(spot, *free, page));
            f = frame(out.back(), page);
        } else {
            // With no free place the spot stays where it is, overlap included, and its frame still
            // counts as taken for those after it.
            out.push_back(spot);
        }
        taken.push_back(f);
    }
    return out;
}

// The base look is the layer's own, else the theme scene's, else the default, and the spot's style
// is merged into it. The changes go to a copy of the theme, and only where the merged style sets
// something.
WidgetView WidgetsLayer::widget(const WidgetSpot& spot) const
{
    WidgetStyle base = look ? *look : theme.scene && theme.scene->widgetStyle ? *theme.scene->widgetStyle : WidgetStyle{};
    WidgetStyle effective = base.merged(spot.style);
    OverlayTheme adapted = theme;
    if (effective.font) {
        FontDesign d = design(*effective.font);
        auto f = face(*effective.font);
        adapted.font = adapted.countdownFont = d;
        adapted.fontFace = adapted.countdownFace = f ? std::optional<std::string>(std::string(*f)) : std::nullopt;
    }
    if (effective.accent)
        adapted.accent = WidgetView::color(*effective.accent, theme);
    if (effective.text)
        adapted.text = WidgetView::color(*effective.text, theme);
    return WidgetView(spot, adapted, effective, live, current, WidgetFeeds{.data = data, .stats = stats});
}

std::vector<WidgetsLayer::MenuRow> WidgetsLayer::menuRows() const
{
    std::vector<MenuRow> rows;
    if (!onPress)
        return rows;
    if (onEdit)
        rows.push_back({"Edit Widgets…", "square.grid.2x2", false});
    if (onRemove)
        rows.push_back({"Remove Widget", "minus.circle", true});
    return rows;
}

View WidgetsLayer::body() const
{
    WidgetsLayer self = *this;
    bool weather = std::any_of(spots.begin(), spots.end(), [](const WidgetSpot& s) { return s.kind == WidgetKind::Weather; });
    bool battery = std::any_of(spots.begin(), spots.end(), wantsBattery);
    return GeometryReader([self](Size page) {
               std::vector<WidgetSpot> arranged = arrange(self.spots, page, self.avoid);
               Views children;
               for (std::size_t i = 0; i < arranged.size(); ++i) {
                   const WidgetSpot& spot = arranged[i];
                   int index = int(i);
                   bool hidden = self.hidden == index;
                   View w = self.widget(spot).body();
                   // Both measurements are attached before the scaling further down. The pointer
                   // form of any_cast skips a value that isn't a Rect, where the other form would
                   // throw.
                   if (self.onSize) {
                       auto report = self.onSize;
                       w = w.framePreference(sizeKey).onPreferenceChange(sizeKey, [report, index](const std::vector<std::any>& v) {
                           if (!v.empty())
                               if (auto r = std::any_cast<Rect>(&v.back()))
                                   report(index, r->size());
                       });
                   }
                   // The areas are held weakly, so a drawn widget doesn't keep them alive. The
                   // hidden widget gets no frame report, and a widget that disappears has its
                   // entry erased.
                   if (self.clickThrough && !hidden) {
                       std::weak_ptr<ClickThroughAreas> areas = self.clickThrough;
                       w = w.framePreference(frameKey, self.clickSpace)
                               .onPreferenceChange(frameKey, [areas, index](const std::vector<std::any>& v) {
                                   auto a = areas.lock();
                                   if (a && !v.empty())
                                       if (auto r = std::any_cast<Rect>(&v.back()))
                                           a->rects[index] = *r;
                               })
                               .onDisappear([areas, index] {
                                   if (auto a = areas.lock())
                                       a->rects.erase(index);
                               });
                   }
                   if (self.onPress) {
                       w = pressable(w, index, self.onPress);
                       std::vector<MenuRow> rows = self.menuRows();
                       auto onEdit = self.onEdit;
                       auto onRemove = self.onRemove;
                       w = onContextClick(w, self.theme, [rows, onEdit, onRemove, index] {
                           std::vector<OvraMenuItem> items;
                           for (const MenuRow& r : rows) {
                               // The destructive flag also picks the action: menuRows sets it for
                               // removal alone, so another destructive row would run onRemove as
                               // well.
                               PopupRow row = PopupRow::item(r.title, r.destructive ? std::function<void()>([onRemove, index] { onRemove(index); })
                                                                                    : std::function<void()>(onEdit));
                               row.icon = r.symbol;
                               row.destructive = r.destructive;
                               items.push_back({row});
                           }
                           return items;
                       });
                   }
                   // An id from the caller can stay with a widget when its position changes.
                   // Without one, or past the end of a short list, the position serves as
                   // identity.
                   int identity = self.ids && i < self.ids->size() ? (*self.ids)[i] : index;
                   w = w.fixedSize().opacity(hidden ? 0.001 : 1);
                   // Always the same modifiers, so that the editor opening mid-press keeps the
                   // widget's nodes and the press that began on it.
                   w = w.animation(ViewAnimation::springy(spring()),
                                   self.animated && !hidden ? EquatableValue::of(spot) : EquatableValue::of(0));
                   w = w.transition(Transition::scale(0.85).combined(Transition::opacity())).id("widget:" + std::to_string(identity));
                   if (spot.size != 1)
                       w = w.scaleEffect(std::max(spot.size, 0.1), UnitPoint::topLeading());
                   // Fractions of the page become units of a 24 by 16 grid: x 0.5 turns into 12
                   // and y 0.25 into 4.
                   children.push_back(gridSpot(w, GridSpot{24 * spot.x, 16 * spot.y, topAnchor(spot.align), std::nullopt, spot.size}));
               }
               return GridPlaceLayout(0, std::move(children));
           })
        // Each showing refreshes what the board needs; a menu prepared hidden fetches nothing.
        .whileShown(live && (weather || battery), [self, weather, battery] {
            WidgetData& d = self.data ? *self.data : WidgetData::shared();
            if (weather)
                d.refreshWeather();
            if (battery)
                d.refreshBattery();
        }, [] {});
}

// As callbacks and feeds aren't compared, EquatableWidgetsLayer goes on using those of the layer
// it drew last until something listed here changes.
bool WidgetsLayer::operator==(const WidgetsLayer& o) const
{
    return themeKey(theme) == themeKey(o.theme) && spots == o.spots && live == o.live && current == o.current &&
           hidden == o.hidden && ids == o.ids && animated == o.animated && look == o.look && close(avoid, o.avoid);
}

View EquatableWidgetsLayer(WidgetsLayer layer)
{
    struct Memo {
        std::optional<WidgetsLayer> layer;
        std::optional<View> view;
    };
    return Component("EquatableWidgetsLayer", [layer](Scope& s) {
        auto memo = s.state(std::make_shared<Memo>()).get();
        // The comparison is with the layer last drawn, not the one last passed in, so small shifts
        // of the reserved rectangle add up until they reach a point and cause a redraw.
        if (!memo->layer || !(*memo->layer == layer)) {
            memo->layer = layer;
            memo->view = layer.body();
        }
        return *memo->view;
    });
}

} // namespace ovra
