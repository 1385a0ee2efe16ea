#pragma once

#include "platform/Geometry.h"
#include "ui/views/EquatableValue.h"
#include "ui/views/Layout.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

// Marks a subview as a break row of the enclosing masonry grid (full width, level below all above).
extern const LayoutValueKey<bool> MasonryBreakKey;
View masonryBreak(View view);

class ScrollController;

// What a grid built only near the visible part of its scroll view keeps between builds: the
// height each card measured (by id, at one width) and what the card showed then, where the last
// layout put every item, which items are built, and how to ask for others. Items not built stand
// in at their measured height while they show what they showed then (an estimate until they are
// first built, or once they change), so the built ones stand where the whole grid puts them.
struct MasonryWindow {
    std::shared_ptr<ScrollController> scroll;
    double origin = 0; // the grid's top in the scroll view's content
    std::vector<std::string> ids; // of the items, in order, as last built
    std::vector<EquatableValue> shows; // what each of them shows
    std::vector<bool> built;
    double width = -1; // the width `heights` were measured at
    struct Measured {
        double height = 0;
        EquatableValue shows;
    };
    std::map<std::string, Measured> heights;
    std::vector<Rect> frames; // of the last layout
    std::pair<std::size_t, std::size_t> range{0, 0}; // the items built, [first, last)
    std::function<void(std::pair<std::size_t, std::size_t>)> rebuild; // builds another range
    // The first layout builds only what shows; the margin around it follows on the next turn of
    // the main loop, after the first frame.
    bool marginLater = false;

    // The items that lie within `margin` viewports of the visible part, from the last layout.
    std::pair<std::size_t, std::size_t> near(double margin) const;
    // Builds the range around the visible part unless the one built still covers it.
    void follow();
};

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

    explicit MasonryLayout(double spacing, std::shared_ptr<MasonryWindow> window = nullptr)
        : spacing(spacing), window_(std::move(window))
    {
    }

    // The column count and width for a width.
    static int columns(double width, double spacing);
    static double columnWidth(double width, double spacing);
    static Placement place(const std::vector<Item>& items, double width, double spacing);

    // The grid of these children; with a window, the children not built are its stand-ins.
    static View view(double spacing, Views children, std::shared_ptr<MasonryWindow> window = nullptr);

    Size sizeThatFits(Proposal proposal, const std::vector<LayoutSubview>& subviews) override;
    void placeSubviews(Rect bounds, Proposal proposal, const std::vector<LayoutSubview>& subviews) override;

    const double spacing;
    const Cache& cache() const { return cache_; }

private:
    void measure(double width, const std::vector<LayoutSubview>& subviews);
    // Takes the built items' heights into the window and asks for the range the view needs.
    void follow(MasonryWindow& window, const std::vector<LayoutSubview>& subviews);
    Cache cache_;
    std::shared_ptr<MasonryWindow> window_;
};

} // namespace ovra
