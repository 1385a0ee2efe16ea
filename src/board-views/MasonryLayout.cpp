/*
 * Lays out cards in equal columns and, given a window, keeps track of which of them need building.
 * A layout pass measures the subviews at their column's width, places them by height alone and
 * caches the frames. Placement then hands the frames to the window, which compares the items near
 * the visible part with the built range and asks for another range through its `rebuild` callback.
 * The window is shared and outlasts the layout objects, so measured heights survive a rebuild.
 */
#include "board-views/MasonryLayout.h"

#include "platform/MainLoop.h"
#include "ui/views/ScrollView.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ovra {

const LayoutValueKey<bool> MasonryBreakKey{"masonryBreak", false};

View masonryBreak(View view) { return view.layoutValue(MasonryBreakKey, true); }

namespace {

// An unbounded or not-a-number width is measured as the unspecified one.
double usable(double width) { return std::isfinite(width) ? width : MasonryLayout::unspecifiedWidth; }

} // namespace

int MasonryLayout::columns(double width, double spacing)
{
    // n columns need n widths and n - 1 gaps, so one gap is added to the width before dividing.
    // With width 424 and spacing 12, 436 / 202 gives 2 columns, each (424 - 12) / 2 = 206 wide.
    double estimate = (usable(width) + spacing) / (spacing + minimumColumn);
    if (!std::isfinite(estimate))
        return 1;
    // Clamped before the cast, as converting a double beyond int's range is undefined. A width
    // below the minimum still gets one column.
    return int(std::clamp(std::trunc(estimate), 1.0, double(maximumColumns)));
}

double MasonryLayout::columnWidth(double width, double spacing)
{
    int n = columns(width, spacing);
    return (usable(width) - spacing * (n - 1)) / n;
}

MasonryLayout::Placement MasonryLayout::place(const std::vector<Item>& items, double width, double spacing)
{
    width = usable(width);
    int n = columns(width, spacing);
    double c = columnWidth(width, spacing);
    double step = spacing + c;
    // Where the next card of each column would start, gap included. With width 390, spacing 10 and
    // heights 100, 50 and 40, the third card goes to the second column at 60, both tops end at
    // 110, and the height is 110 - 10 = 100.
    std::vector<double> tops(std::size_t(n), 0.0);
    Placement out;
    out.frames.reserve(items.size());
    for (const Item& item : items) {
        if (item.isBreak) {
            // A break starts below the deepest column and then levels all columns beneath itself.
            double top = *std::max_element(tops.begin(), tops.end());
            out.frames.push_back({0, top, width, item.height});
            std::fill(tops.begin(), tops.end(), top + item.height + spacing);
            continue;
        }
        std::size_t chosen = 0;
        // A column further right must be shorter by more than the tolerance, so tops of 100.3 and
        // 100 still choose the left one and tiny differences in height do not make cards jump.
        for (std::size_t k = 1; k < tops.size(); ++k)
            if (tops[k] < tops[chosen] - tieTolerance)
                chosen = k;
        out.frames.push_back({step * double(chosen), tops[chosen], c, item.height});
        tops[chosen] += item.height + spacing;
    }
    out.height = std::max(0.0, *std::max_element(tops.begin(), tops.end()) - spacing);
    return out;
}

View MasonryLayout::view(double spacing, Views children, std::shared_ptr<MasonryWindow> window)
{
    return CustomLayout(std::make_shared<MasonryLayout>(spacing, std::move(window)), std::move(children));
}

namespace {

// Before the scroll view has been laid out, a screenful.
constexpr double unknownViewport = 1000;
// Built: the visible part and a quarter of a viewport around it; built again once less than a tenth is left.
constexpr double buildMargin = 0.25, keepMargin = 0.1;

} // namespace

std::pair<std::size_t, std::size_t> MasonryWindow::near(double margin) const
{
    Point offset = scroll ? scroll->offset() : Point{};
    double viewport = scroll && scroll->viewportSize().height > 0 ? scroll->viewportSize().height : unknownViewport;
    // In the grid's own coordinates: with offset 1200, origin 200, viewport 800 and margin 0.25,
    // this spans 800 to 2000.
    double low = offset.y - origin - viewport * margin, high = offset.y - origin + viewport * (1 + margin);
    std::size_t first = frames.size(), last = 0;
    // Checks every frame, because a tall card can reach into view while later ones end above it.
    // The range may thus include items that lie outside.
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].maxY() >= low && frames[i].y <= high) {
            first = std::min(first, i);
            last = i + 1;
        }
    if (last == 0)
        return {0, 0};
    return {first, last};
}

void MasonryWindow::follow()
{
    // Asking for a smaller margin than is built leaves slack, so short scrolls do not cause a
    // rebuild each.
    auto kept = near(marginLater ? 0 : keepMargin);
    if (kept.first >= range.first && kept.second <= range.second)
        return;
    auto wanted = near(marginLater ? 0 : buildMargin);
    if (wanted != range && rebuild)
        rebuild(wanted);
}

void MasonryLayout::measure(double width, const std::vector<LayoutSubview>& subviews)
{
    width = usable(width);
    // The key is width and count only; changed content is noticed because sizeThatFits clears the
    // cache first.
    if (cache_.width == width && cache_.frames.size() == subviews.size())
        return;
    double c = columnWidth(width, spacing);
    std::vector<Item> items;
    items.reserve(subviews.size());
    for (const LayoutSubview& s : subviews) {
        bool isBreak = s[MasonryBreakKey];
        Size size = s.sizeThatFits({isBreak ? width : c, std::nullopt});
        items.push_back({size.height, isBreak});
    }
    Placement p = place(items, width, spacing);
    cache_ = {width, std::move(p.frames), p.height};
}

void MasonryLayout::follow(MasonryWindow& w, const std::vector<LayoutSubview>& subviews)
{
    bool resized = w.width != cache_.width;
    // A negative width marks the window's first layout. The posted task holds it weakly, so a grid
    // dropped before the next turn is not kept alive.
    if (w.width < 0 && window_) {
        w.marginLater = true;
        MainLoop::main().post([weak = std::weak_ptr<MasonryWindow>(window_)] {
            if (auto window = weak.lock()) {
                window->marginLater = false;
                window->follow();
            }
        });
    }
    if (resized) {
        w.heights.clear();
        w.width = cache_.width;
    }
    for (std::size_t i = 0; i < subviews.size(); ++i)
        if (w.built[i] && !subviews[i][MasonryBreakKey])
            w.heights[w.ids[i]] = {cache_.frames[i].height, i < w.shows.size() ? w.shows[i] : EquatableValue()};
    // Must come before the calls below, which work out the range from these frames.
    w.frames = cache_.frames;
    // Stand-ins measured at another width are built again at their estimates.
    if (resized && w.rebuild)
        w.rebuild(w.near(w.marginLater ? 0 : buildMargin));
    else
        w.follow();
}

Size MasonryLayout::sizeThatFits(Proposal proposal, const std::vector<LayoutSubview>& subviews)
{
    // The toolkit keeps sizes per proposal and asks again only when a subview changed, so the
    // cache starts afresh here; placement at the measured width then reuses it.
    double width = proposal.width.value_or(unspecifiedWidth);
    cache_ = {};
    measure(width, subviews);
    return {usable(width), cache_.height};
}

void MasonryLayout::placeSubviews(Rect bounds, Proposal, const std::vector<LayoutSubview>& subviews)
{
    measure(bounds.width, subviews);
    if (window_ && window_->ids.size() == subviews.size() && cache_.frames.size() == subviews.size())
        follow(*window_, subviews);
    std::size_t n = std::min(subviews.size(), cache_.frames.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Rect& f = cache_.frames[i];
        subviews[i].place({bounds.minX() + f.x, bounds.minY() + f.y}, Alignment::topLeading(), {f.width, f.height});
    }
}

} // namespace ovra
