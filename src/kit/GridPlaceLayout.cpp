/*
 * Positions children on a 24 by 16 grid from a value that each child carries. `gridSpot` attaches
 * the value, and `placeSubviews` reads it back, measures the child and clamps its box inside the
 * margin. Sizes are proposed in the child's own unscaled points, while positions are worked out
 * with the scaled size, so the two must not be mixed.
 */
#include "kit/GridPlaceLayout.h"

#include "ui/views/Layout.h"

#include <algorithm>

namespace ovra {

const LayoutValueKey<GridSpot> gridSpotValue{"gridSpot", GridSpot{}};

namespace {

constexpr double unspecifiedWidth = 1440;
constexpr double unspecifiedHeight = 900;
constexpr double minimumScale = 0.1;

class Placement final : public Layout {
public:
    explicit Placement(double margin) : margin_(margin) {}

    Size sizeThatFits(Proposal proposal, const std::vector<LayoutSubview>&) override
    {
        return {proposal.width.value_or(unspecifiedWidth), proposal.height.value_or(unspecifiedHeight)};
    }

    void placeSubviews(Rect bounds, Proposal, const std::vector<LayoutSubview>& subviews) override
    {
        for (const LayoutSubview& subview : subviews) {
            GridSpot spot = subview[gridSpotValue];
            // Keeps the divisions below away from a zero or negative scale.
            double s = spot.scale <= minimumScale ? minimumScale : spot.scale;
            // Divides by the scale because the child enlarges itself afterwards: in 1440 points, a
            // span of 6 at scale 2 should cover 360, so it is proposed 180.
            double proposed = spot.span ? bounds.width / 24 * *spot.span / s : bounds.width / s;
            Size natural = subview.sizeThatFits(Proposal{proposed, std::nullopt});
            // A block is proposed exactly its span; content that can't shrink that far is placed
            // by its own width, so it still stays inside the margin.
            double width = spot.span ? proposed : natural.width;
            double placedWidth = std::max(width, natural.width);
            double scaledWidth = s * placedWidth, scaledHeight = s * natural.height;
            UnitPoint a = unitPoint(spot.anchor);
            double x = bounds.x + bounds.width * spot.col / 24 - scaledWidth * a.x;
            double y = bounds.y + bounds.height * spot.row / 16 - scaledHeight * a.y;
            double lowX = bounds.x + margin_, highX = bounds.maxX() - margin_ - scaledWidth;
            double lowY = bounds.y + margin_, highY = bounds.maxY() - margin_ - scaledHeight;
            // When the child is larger than the room between the margins, `highX` falls below
            // `lowX`. The outer maximum then makes `lowX` the limit and the child starts at the
            // leading margin; `std::clamp` would be undefined with its bounds reversed.
            x = std::min(std::max(lowX, highX), std::max(x, lowX));
            y = std::min(std::max(lowY, highY), std::max(y, lowY));
            subview.place({x, y}, Alignment{HAlign::Leading, VAlign::Top}, Proposal{width, natural.height});
        }
    }

private:
    double margin_;
};

} // namespace

View gridSpot(View view, const GridSpot& spot) { return view.layoutValue(gridSpotValue, spot); }

View GridPlaceLayout(double margin, Views children)
{
    return CustomLayout(std::make_shared<Placement>(margin), std::move(children));
}

} // namespace ovra
