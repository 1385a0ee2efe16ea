/*
 * Checks the rectangle helpers behind damage tracking against Qt's own QRect and QRegion results.
 * One table of awkward boxes is crossed with itself, so each helper meets null, empty, inverted
 * and overlapping operands on both sides. The region builder is held to a stricter standard: it
 * must give the same rectangles, in the same order, as adding the boxes to a region one by one,
 * first for all triples from the table and then for seeded random sets.
 */
#include "ui/DamageTracker.h"

#include <QRect>
#include <QRegion>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace ovra;

namespace {
// Null, empty (a zero side), not normalized, disjoint, touching, overlapping and contained boxes.
const std::vector<QRect> boxes = {
    QRect(),
    QRect(10, 10, 0, 5),
    QRect(10, 10, 5, 0),
    QRect(0, 0, 20, 20),
    QRect(5, 5, 10, 10),
    QRect(19, 19, 4, 4),
    QRect(20, 0, 5, 5),
    QRect(-30, -30, 5, 5),
    QRect(QPoint(15, 15), QPoint(3, 3)),
    QRect(8, 2, -4, 6),
    QRect(0, 0, 1, 1),
};

std::string name(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

std::vector<QRect> rectsOf(const QRegion& region) { return std::vector<QRect>(region.begin(), region.end()); }

// The region and its very rectangles, as adding the boxes one at a time gives them.
void expectUnionAsAdded(std::vector<QRect> rects)
{
    // The reference is built with Qt's own +=, one box at a time, while the names pile up so that
    // a failure prints the whole input.
    QRegion added;
    std::string names;
    for (const QRect& r : rects) {
        added += r;
        names += name(r) + "; ";
    }
    QRegion built = unionOf(rects);
    // Comparing the lists of rectangles means the area must also be split the same way; equal
    // coverage cut into other pieces fails.
    EXPECT_EQ(rectsOf(built), rectsOf(added)) << names;
    EXPECT_EQ(built.boundingRect(), added.boundingRect()) << names;
}
} // namespace

TEST(DamageRects, UniteAndIntersectAsQtDoes)
{
    for (const QRect& a : boxes)
        for (const QRect& b : boxes) {
            // Qt leaves out only null operands here: QRect() | b is b, but QRect(10, 10, 0, 5) is
            // empty without being null, so its position still stretches the union.
            EXPECT_EQ(unitedRect(a, b), a | b) << name(a) << " | " << name(b);
            EXPECT_EQ(intersectedRect(a, b), a & b) << name(a) << " & " << name(b);
            EXPECT_EQ(rectsMeet(a, b), a.intersects(b)) << name(a) << " meets " << name(b);
        }
}

TEST(DamageRects, TheBoxOutsideAnotherIsTheBoxOfQtsRegionDifference)
{
    const QPoint moves[] = {{0, 0}, {0, -30}, {0, 3}, {-7, 0}, {4, 4}, {-12, 9}};
    for (const QRect& to : boxes)
        for (const QRect& away : boxes)
            for (QPoint by : moves) {
                QRect moved = away.translated(by);
                // The 20x20 box at the origin moved down by 3 leaves rows 0 to 2 of the original,
                // a 20x3 box. Moved by (4, 4) it leaves an L shape, whose bounding box is the
                // whole original.
                EXPECT_EQ(boxOutside(to, moved), (QRegion(to) - QRegion(moved)).boundingRect())
                    << name(to) << " - " << name(moved);
            }
}

TEST(DamageRects, AClipMoveTreatsTheClipItStartsFromAsAnyOther)
{
    const QPoint moves[] = {{0, -30}, {0, 30}, {12, 0}, {0, 0}};
    const QRect clips[] = {QRect(0, 0, 100, 200), QRect(10, 40, 50, 50)};
    for (QPoint by : moves)
        for (const QRect& from : clips)
            for (const QRect& to : clips) {
                ClipMove move(by, from, to);
                // The starting clip itself goes through both paths, including when the two clips
                // are equal and when the move is zero.
                EXPECT_EQ(move.moved(from), move.movedApart(from)) << name(from) << " to " << name(to);
                for (const QRect& inner : boxes)
                    EXPECT_EQ(move.moved(inner), move.movedApart(inner)) << name(inner);
            }
}

TEST(DamageRects, TheUnionBuiltAtOnceIsTheRegionAddedInTurn)
{
    expectUnionAsAdded({});
    for (const QRect& a : boxes)
        for (const QRect& b : boxes)
            for (const QRect& c : boxes)
                expectUnionAsAdded({a, b, c});
    // Stacked rows that join into one band and part again, side by side with a gap of a pixel and
    // none, and a box repeated.
    expectUnionAsAdded({QRect(0, 0, 10, 4), QRect(0, 4, 10, 4), QRect(0, 8, 12, 4), QRect(0, 12, 10, 4)});
    // The first box ends at column 9 and the second starts at 11, so column 10 stays open; the
    // third starts at 21, right after the second ends.
    expectUnionAsAdded({QRect(0, 0, 10, 10), QRect(11, 0, 10, 10), QRect(21, 0, 5, 10), QRect(0, 10, 26, 1)});
    expectUnionAsAdded({QRect(3, 3, 8, 8), QRect(3, 3, 8, 8), QRect(0, 5, 2, 2)});
    // Damage-like sets: a few dozen rows, cards and strips over a window.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<QRect> rects;
        // Odd rounds crowd boxes with sides of 0 to 19 into a small area, so overlaps are common;
        // even rounds spread sides up to 399 over a wide one. A zero side gives an empty box.
        const int span = round % 2 ? 60 : 1200, count = 1 + int(random() % 40);
        for (int i = 0; i < count; ++i) {
            const int x = int(random() % span) - 10, y = int(random() % span) - 10;
            rects.push_back(QRect(x, y, int(random() % (span / 3)), int(random() % (span / 3))));
            if (random() % 6 == 0)
                rects.push_back(rects[random() % rects.size()]);
        }
        expectUnionAsAdded(rects);
    }
}
