/*
 * Checks PixelArea, from which boxes or regions are taken piece by piece, against QRegion's own
 * intersection and subtraction. takeEach keeps a plain QRegion in step with the area, so every
 * take is judged with all earlier ones already removed. Both hand-picked and seeded random layouts
 * go through it; separate tests take a whole region at once and build a region from ready-made
 * bands.
 */
#include "ui/PixelArea.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace ovra;

namespace {

// The symmetric difference is empty just when both cover the same pixels, however each is cut into
// rectangles.
bool samePixels(const QRegion& a, const QRegion& b) { return (a ^ b).isEmpty(); }

std::string describe(const QRegion& r)
{
    std::string s;
    for (const QRect& rect : r)
        s += "(" + std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
             std::to_string(rect.height()) + ") ";
    return s;
}

// Takes each box out of an area made of `start`, checking every part taken and what is left
// against QRegion's own operations, and that the regions handed out are valid ones (QRegion
// operations on them agree with their pixels).
void takeEach(const QRegion& start, const std::vector<QRect>& boxes)
{
    PixelArea area(start);
    QRegion expected = start;
    for (const QRect& box : boxes) {
        // Hands back the part of the box still in the area and removes it in the same call, so
        // taking the same box again gives nothing.
        QRegion taken = area.takeWithin(box);
        QRegion want = expected & box;
        ASSERT_TRUE(samePixels(taken, want)) << "box " << describe(QRegion(box)) << "\n took " << describe(taken)
                                             << "\n want " << describe(want);
        // Uses the region handed out as an operand, so that a badly ordered list of rectangles
        // shows up in Qt's own arithmetic.
        ASSERT_TRUE(samePixels(taken - QRegion(box), QRegion())) << describe(taken);
        // QRegion keeps its bounding rectangle beside its list of rectangles, so it could be wrong
        // even when the pixels are right.
        ASSERT_EQ(taken.boundingRect(), want.boundingRect());
        expected -= box;
        ASSERT_TRUE(samePixels(area.region(), expected)) << "after " << describe(QRegion(box)) << "\n left "
                                                         << describe(area.region()) << "\n want " << describe(expected);
        ASSERT_EQ(area.isEmpty(), expected.isEmpty());
        // The area may be cut finer than QRegion's form, but only within a bound. A window with
        // one box taken from its middle is four rectangles to QRegion, so up to ten are allowed
        // here.
        ASSERT_LE(area.region().rectCount(), expected.rectCount() * 2 + 2);
    }
}

} // namespace

TEST(PixelArea, TakesBoxesAsRegionsSubtract)
{
    const QRect window(0, 0, 200, 120);
    // They overlap in rows 30 to 39, which gives three bands: 100 wide, then 170 wide, then 120
    // wide starting at x = 50.
    QRegion twoBands = QRegion(0, 0, 100, 40) + QRegion(50, 30, 120, 60);
    // The boxes of a case are taken in turn from one area, so their order matters. In "a box over
    // a hole" the second box covers 1600 pixels but may yield only 1200, since the first took 400
    // from its middle.
    struct Case {
        const char* name;
        QRegion start;
        std::vector<QRect> boxes;
    } cases[] = {
        {"the whole area at once", window, {window}},
        {"a box inside", window, {{20, 30, 40, 10}}},
        {"a box past every edge", window, {{-10, -10, 300, 300}}},
        {"a box outside", window, {{300, 10, 20, 20}, {10, -40, 20, 20}}},
        {"an empty box", window, {{10, 10, 0, 5}}},
        {"boxes side by side rejoin nothing", window, {{0, 0, 50, 20}, {50, 0, 50, 20}, {100, 0, 100, 20}}},
        {"a column of cards", window, {{10, 10, 80, 20}, {10, 35, 80, 20}, {10, 60, 80, 40}, {100, 10, 80, 90}}},
        {"the same box twice", window, {{30, 30, 30, 30}, {30, 30, 30, 30}}},
        {"a box over a hole", window, {{40, 40, 20, 20}, {30, 30, 40, 40}}},
        {"boxes sharing rows", window, {{10, 10, 10, 50}, {30, 20, 10, 10}, {50, 5, 10, 100}, {0, 30, 200, 5}}},
        {"a region of bands", twoBands, {{60, 20, 20, 30}, {0, 0, 10, 100}, {160, 80, 40, 40}}},
        {"rows emptied then rejoined", window, {{0, 20, 200, 10}, {0, 10, 100, 30}, {100, 10, 100, 30}}},
        {"single pixels", window, {{0, 0, 1, 1}, {199, 119, 1, 1}, {100, 60, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        takeEach(c.start, c.boxes);
    }
}

TEST(PixelArea, TakesScatteredBoxesAsRegionsSubtract)
{
    // A fixed seed, so a round that fails comes out the same when the same build is run again.
    std::mt19937 random(7);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int round = 0; round < 40; ++round) {
        QRegion start;
        for (int i = in(1, 4); i-- > 0;)
            start += QRect(in(-20, 150), in(-20, 100), in(1, 120), in(1, 80));
        // Sizes vary by round: widths up to 30 in odd rounds and 90 in even ones, heights up to 70
        // in every third round and 20 in the others. They start at 0, so empty boxes turn up too.
        std::vector<QRect> boxes;
        for (int i = 0; i < 60; ++i)
            boxes.emplace_back(in(-30, 190), in(-30, 130), in(0, round % 2 ? 30 : 90), in(0, round % 3 ? 20 : 70));
        SCOPED_TRACE(round);
        takeEach(start, boxes);
    }
}

TEST(PixelArea, TakesWithinARegion)
{
    // The first two rectangles each overlap the hole cut from the area below, and the third runs
    // past its right edge at x = 100.
    const QRegion within = QRegion(10, 10, 30, 30) + QRegion(60, 20, 40, 10) + QRegion(20, 50, 90, 5);
    PixelArea area(QRegion(0, 0, 100, 60) - QRegion(25, 25, 50, 10));
    QRegion expected = QRegion(0, 0, 100, 60) - QRegion(25, 25, 50, 10);
    QRegion taken = area.takeWithin(within);
    EXPECT_TRUE(samePixels(taken, expected & within)) << describe(taken);
    EXPECT_TRUE(samePixels(area.region(), expected - within)) << describe(area.region());
    EXPECT_TRUE(area.takeWithin(QRegion()).isEmpty());
}

TEST(PixelArea, BandedRegionKeepsTheRectangles)
{
    // Already in the order QRegion keeps: bands from top to bottom, rectangles from left to right
    // within one, and those of a band equal in top and height. The last one touches the band above
    // but spans other columns, so the two don't merge and the count stays three.
    std::vector<QRect> rects = {{0, 0, 10, 5}, {20, 0, 5, 5}, {0, 5, 30, 2}};
    QRegion region = bandedRegion(rects);
    EXPECT_EQ(region.rectCount(), 3);
    EXPECT_TRUE(samePixels(region, QRegion(0, 0, 10, 5) + QRegion(20, 0, 5, 5) + QRegion(0, 5, 30, 2)));
    EXPECT_TRUE(bandedRegion({}).isEmpty());
}
