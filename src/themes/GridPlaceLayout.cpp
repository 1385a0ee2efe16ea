/*
 * Positions views on a grid through a custom layout that matches spots to views by index, so both
 * lists must keep the same order. The view carries the scale effect while the layout measures it
 * unscaled and does its sums with scaled sizes, so both sides need the same 0.1 floor.
 */
#include "themes/GridPlaceLayout.h"

#include "ui/views/Layout.h"

#include <algorithm>

namespace ovra {

namespace {

class Placement final : public Layout {
public:
    Placement(double margin, std::vector<GridSpot> spots) : margin_(margin), spots_(std::move(spots)) {}

    Size sizeThatFits(Proposal proposal, const std::vector<LayoutSubview>&) override
    {
        return proposal.replacingUnspecified();
    }

    void placeSubviews(Rect bounds, Proposal, const std::vector<LayoutSubview>& subviews) override
    {
        for (std::size_t i = 0; i < subviews.size() && i < spots_.size(); ++i) {
            const GridSpot& spot = spots_[i];
            double s = std::max(spot.scale, 0.1);
            // The span is a width after scaling, hence the division: 12 columns of 960 points at
            // scale 2 make 480, so the child is offered 240 and drawn 480 wide.
            double width = (spot.span ? *spot.span * bounds.width / 24 : bounds.width) / s;
            Size size = subviews[i].sizeThatFits(Proposal{width, std::nullopt});
            double w = size.width * s, h = size.height * s;
            UnitPoint a = unitPoint(spot.anchor);
            double x = bounds.x + bounds.width * spot.col / 24 - a.x * w;
            double y = bounds.y + bounds.height * spot.row / 16 - a.y * h;
            // The outer max runs last, so the leading margin wins when the child is too wide and
            // the two limits cross.
            x = std::max(std::min(x, bounds.x + bounds.width - margin_ - w), bounds.x + margin_);
            y = std::max(std::min(y, bounds.y + bounds.height - margin_ - h), bounds.y + margin_);
            subviews[i].place({x, y}, Alignment{HAlign::Leading, VAlign::Top}, Proposal{width, size.height});
        }
    }

private:
    double margin_;
    std::vector<GridSpot> spots_;
};

} // namespace

View GridPlaceLayout(double margin, std::vector<std::pair<GridSpot, View>> children)
{
    std::vector<GridSpot> spots;
    Views views;
    for (auto& [spot, view] : children) {
        spots.push_back(spot);
        // Scaled about the top-leading corner, where the layout places it.
        views.push_back(spot.scale == 1 ? view : view.scaleEffect(std::max(spot.scale, 0.1), UnitPoint::topLeading()));
    }
    return CustomLayout(std::make_shared<Placement>(margin, std::move(spots)), std::move(views));
}

} // namespace ovra
