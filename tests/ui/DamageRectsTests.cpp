#include "ui/DamageTracker.h"

#include <QRect>
#include <QRegion>

#include <gtest/gtest.h>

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
} // namespace

TEST(DamageRects, UniteAndIntersectAsQtDoes)
{
    for (const QRect& a : boxes)
        for (const QRect& b : boxes) {
            EXPECT_EQ(unitedRect(a, b), a | b) << name(a) << " | " << name(b);
            EXPECT_EQ(intersectedRect(a, b), a & b) << name(a) << " & " << name(b);
        }
}

TEST(DamageRects, TheBoxOutsideAnotherIsTheBoxOfQtsRegionDifference)
{
    const QPoint moves[] = {{0, 0}, {0, -30}, {0, 3}, {-7, 0}, {4, 4}, {-12, 9}};
    for (const QRect& to : boxes)
        for (const QRect& away : boxes)
            for (QPoint by : moves) {
                QRect moved = away.translated(by);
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
                EXPECT_EQ(move.moved(from), move.movedApart(from)) << name(from) << " to " << name(to);
                for (const QRect& inner : boxes)
                    EXPECT_EQ(move.moved(inner), move.movedApart(inner)) << name(inner);
            }
}
