#include "board-views/MasonryLayout.h"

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
    double estimate = (usable(width) + spacing) / (spacing + minimumColumn);
    if (!std::isfinite(estimate))
        return 1;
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
    std::vector<double> tops(std::size_t(n), 0.0);
    Placement out;
    out.frames.reserve(items.size());
    for (const Item& item : items) {
        if (item.isBreak) {
            double top = *std::max_element(tops.begin(), tops.end());
            out.frames.push_back({0, top, width, item.height});
            std::fill(tops.begin(), tops.end(), top + item.height + spacing);
            continue;
        }
        std::size_t chosen = 0;
        for (std::size_t k = 1; k < tops.size(); ++k)
            if (tops[k] < tops[chosen] - tieTolerance)
                chosen = k;
        out.frames.push_back({step * double(chosen), tops[chosen], c, item.height});
        tops[chosen] += item.height + spacing;
    }
    out.height = std::max(0.0, *std::max_element(tops.begin(), tops.end()) - spacing);
    return out;
}

View MasonryLayout::view(double spacing, Views children)
{
    return CustomLayout(std::make_shared<MasonryLayout>(spacing), std::move(children));
}

void MasonryLayout::measure(double width, const std::vector<LayoutSubview>& subviews)
{
    width = usable(width);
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
    std::size_t n = std::min(subviews.size(), cache_.frames.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Rect& f = cache_.frames[i];
        subviews[i].place({bounds.minX() + f.x, bounds.minY() + f.y}, Alignment::topLeading(), {f.width, f.height});
    }
}

} // namespace ovra
