// Where popup cards go (desktop points, y down) and the point they grow from.
#include "kit/PopupPlacement.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

TEST(PopupPlacement, PutsTheCardNextToItsAnchorInsideTheScreen)
{
    // Cards keep 12 points from the edges, which leaves x 12 to 988 and y 12 to 788 for them.
    const Rect screen{0, 0, 1000, 800};
    struct Case {
        const char* what;
        Size card;
        Rect anchor;
        PopupPlacement placement;
        // A card below sits 6 points under its anchor: 100 + 24 + 6 = 130. From y 700 it would end
        // at 830, so it goes above, at 700 - 6 - 100 = 594. A card beside keeps 12 points away:
        // 100 + 80 + 12 = 192. Rounding outward takes the edges 100.5 and 300.9 to 100 and 301,
        // hence the width 201.
        Rect expected;
    } cases[] = {
        {"below, leading edges", {200, 100}, {100, 100, 80, 24}, PopupPlacement::below(), {100, 130, 200, 100}},
        {"below, trailing edges", {200, 100}, {300, 100, 80, 24}, PopupPlacement::below(true), {180, 130, 200, 100}},
        {"below near the bottom opens above", {200, 100}, {100, 700, 80, 24}, PopupPlacement::below(),
         {100, 594, 200, 100}},
        {"fits neither way: clamped", {200, 500}, {100, 380, 80, 24}, PopupPlacement::below(), {100, 288, 200, 500}},
        {"beside, trailing side", {200, 100}, {100, 100, 80, 24}, PopupPlacement::beside(), {192, 100, 200, 100}},
        {"beside past the trailing margin", {200, 100}, {700, 100, 80, 24}, PopupPlacement::beside(),
         {488, 100, 200, 100}},
        {"beside, leading preferred", {200, 100}, {400, 100, 80, 24}, PopupPlacement::beside(true),
         {188, 100, 200, 100}},
        {"beside, leading without room", {200, 100}, {100, 100, 80, 24}, PopupPlacement::beside(true),
         {192, 100, 200, 100}},
        {"at a point", {200, 100}, {500, 300, 1, 1}, PopupPlacement::at({500, 300}), {500, 300, 200, 100}},
        {"at a point near the right edge", {200, 100}, {900, 300, 1, 1}, PopupPlacement::at({900, 300}),
         {700, 300, 200, 100}},
        {"at a point near the bottom grows upward", {200, 100}, {500, 750, 1, 1}, PopupPlacement::at({500, 750}),
         {500, 650, 200, 100}},
        {"larger than the screen keeps left and top 12 inside", {1200, 900}, {100, 100, 80, 24},
         PopupPlacement::below(), {12, 12, 1200, 900}},
        {"rounded outward", {200.4, 100.2}, {100.5, 100.25, 80, 24}, PopupPlacement::below(), {100, 130, 201, 101}},
    };
    for (const Case& c : cases) {
        Rect r = popupCardFrame(c.card, c.anchor, c.placement, screen);
        EXPECT_EQ(r, c.expected) << c.what << ": got " << r.x << "," << r.y << " " << r.width << "×" << r.height;
    }
}

TEST(PopupPlacement, CardsGrowFromThePointNearestTheAnchor)
{
    Rect anchor{100, 100, 80, 24};
    // The point is in the card's own coordinates. The anchor's middle is x 140, so 140 - 100 = 40,
    // on the top edge because the card lies below.
    EXPECT_EQ(popupOrigin(anchor, {100, 130, 200, 100}, PopupPlacement::below()), (Point{40, 0}));
    EXPECT_EQ(popupOrigin(anchor, {100, -6, 200, 100}, PopupPlacement::below()), (Point{40, 100}));
    // The anchor's middle lies to the right of this card, so 140 is held to the card's width, 50.
    EXPECT_EQ(popupOrigin(anchor, {0, 130, 50, 100}, PopupPlacement::below()), (Point{50, 0}));
    // Beside an anchor the height follows its top edge and not its middle, which gives y 0 where
    // the middle would give 12.
    EXPECT_EQ(popupOrigin(anchor, {192, 100, 200, 100}, PopupPlacement::beside()), (Point{0, 0}));
    EXPECT_EQ(popupOrigin(anchor, {0, 100, 88, 100}, PopupPlacement::beside(true)), (Point{88, 0}));
    // The anchor is empty, so the result comes from the point in the placement: 750 - 650 = 100,
    // the card's bottom edge.
    EXPECT_EQ(popupOrigin({}, {500, 650, 200, 100}, PopupPlacement::at({500, 750})), (Point{0, 100}));
}

} // namespace
} // namespace ovra
