#pragma once

#include "platform/Geometry.h"
#include "ui/views/Layout.h"

#include <vector>

namespace ovra {

// Marks a subview as a break row of the enclosing masonry grid (full width, level below all above).
extern const LayoutValueKey<bool> MasonryBreakKey;
View masonryBreak(View view);

// One to four columns of equal width, each card in the currently shortest column; break rows span
// the width. The cache lives in the layout object and holds the frames for one width.
class MasonryLayout : public Layout {
public:
    struct Item {
        double height = 0;
        bool isBreak = false;
        bool operator==(const Item&) const = default;
    };
    struct Cache {
        double width = -1; // -1: nothing measured
        std::vector<Rect> frames;
        double height = 0;
    };
    struct Placement {
        std::vector<Rect> frames;
        double height = 0;
    };

    static constexpr double minimumColumn = 190;
    static constexpr int maximumColumns = 4;
    static constexpr double tieTolerance = 0.5;
    static constexpr double unspecifiedWidth = 424;

    explicit MasonryLayout(double spacing) : spacing(spacing) {}

    // The column count and width for a width.
    static int columns(double width, double spacing);
    static double columnWidth(double width, double spacing);
    static Placement place(const std::vector<Item>& items, double width, double spacing);

    // The grid of these children.
    static View view(double spacing, Views children);

    Size sizeThatFits(Proposal proposal, const std::vector<LayoutSubview>& subviews) override;
    void placeSubviews(Rect bounds, Proposal proposal, const std::vector<LayoutSubview>& subviews) override;

    const double spacing;
    const Cache& cache() const { return cache_; }

private:
    void measure(double width, const std::vector<LayoutSubview>& subviews);
    Cache cache_;
};

} // namespace ovra
