#include "scenes/ScenePathDrawing.h"
#include "themes/ScenePath.h"
#include "ui/Path.h"

#include <gtest/gtest.h>

#include <string>

using namespace ovra;

TEST(ScenePathDrawing, EveryElementKindIsScaledAboutTheOrigin)
{
    auto parsed = ScenePath::parse("M-1 -1 L1 0 Q0 1 -1 1 C-1 0 0 0 1 1 Z");
    ASSERT_TRUE(parsed);
    Path expected;
    expected.moveTo({-20, -10})
        .lineTo({20, 0})
        .quadTo({0, 10}, {-20, 10})
        .cubicTo({-20, 0}, {0, 0}, {20, 10})
        .close();
    EXPECT_EQ(ScenePathDrawing::path(*parsed, 20, 10), expected);
    EXPECT_EQ(ScenePathDrawing::path(*parsed).boundingRect(), (Rect{-1, -1, 2, 2}));
}

TEST(ScenePathDrawing, ArcsReachTheirEndPoints)
{
    // Radii far too small are scaled up, so the arc still ends where it says.
    struct Case {
        const char* data;
        Point end;
    } cases[] = {{"M-1 0 A0.1 0.1 0 0 1 1 0", {1, 0}}, {"M0 0 a1 2 30 1 0 0.5 0.5", {0.5, 0.5}}, {"M0 0 A0 1 0 0 0 1 1", {1, 1}}};
    for (const auto& c : cases) {
        auto parsed = ScenePath::parse(c.data);
        ASSERT_TRUE(parsed) << c.data;
        const auto& last = parsed->elements.back();
        EXPECT_NEAR(last.x, c.end.x, 1e-9) << c.data;
        EXPECT_NEAR(last.y, c.end.y, 1e-9) << c.data;
    }
    // rx 0 is a straight line.
    auto line = ScenePath::parse("M0 0 A0 1 0 0 0 1 1");
    EXPECT_EQ(line->elements.back().kind, ScenePathElement::Kind::Line);
}

TEST(ScenePathCache, EmptiesOnceItHoldsMoreThanTwoHundredPaths)
{
    // A fresh prefix keeps these strings apart from any other test's.
    auto data = [](int i) { return "M0 0 L" + std::to_string(i) + " 0.123456"; };
    auto first = ScenePath::parse(data(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(ScenePath::parse(data(0)), first);  // cached: the same path object
    // Fill up to the limit; somewhere here the cache may be emptied once already, depending on
    // what else was parsed before. Start counting after a known emptying instead:
    int i = 1;
    while (ScenePath::parse(data(0)) == first)
        ScenePath::parse(data(i++));
    // The cache was just emptied and now holds data(i - 1) and the new data(0).
    auto fresh = ScenePath::parse(data(0));
    for (int k = 0; k < 199; ++k)
        ScenePath::parse(data(100000 + k));
    // 201 entries: the next new path empties it first.
    EXPECT_EQ(ScenePath::parse(data(0)), fresh);
    ScenePath::parse(data(200000));
    EXPECT_NE(ScenePath::parse(data(0)), fresh);
    // Invalid data is never remembered, so it is simply rejected again.
    EXPECT_FALSE(ScenePath::parse("M0 0 L1"));
}
