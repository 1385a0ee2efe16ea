#include "ui/views/ContentShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace ovra;

namespace {

struct Probe {
    Point p;
    double fromEdge; // about, along the ray from the centre (inside negative)
};

// Points on and about an ellipse's edge: along rays at many angles, at distances from the edge
// that straddle the fast test's margin and Qt's own tolerance; and the shape's landmarks.
std::vector<Probe> pointsAbout(const Rect& r)
{
    double a = r.width / 2, b = r.height / 2, cx = r.x + a, cy = r.y + b;
    const double distances[] = {-3, -0.5, -0.05, -0.01, -0.005, -0.003, -0.002, -0.0012, -0.001, -0.0005, -1e-6, 0,
                                1e-6, 0.0005, 0.001, 0.0012, 0.002, 0.003, 0.005, 0.01, 0.05, 0.5, 3};
    std::vector<Probe> out;
    for (int step = 0; step < 96; ++step) {
        double angle = step * std::numbers::pi / 48 + (step % 3) * 0.0071; // the axes and between
        for (double d : distances) {
            double rho = 1 + d / std::min(a, b);
            out.push_back({{cx + rho * a * std::cos(angle), cy + rho * b * std::sin(angle)}, d});
        }
    }
    for (Point p : {Point{cx, cy}, Point{r.minX(), r.minY()}, Point{r.maxX(), r.maxY()}, Point{r.minX(), cy},
                    Point{r.maxX(), cy}, Point{cx, r.minY()}, Point{cx, r.maxY()}, Point{r.maxX() - 1e-9, cy}})
        out.push_back({p, 0}); // landmarks: only compared
    return out;
}

} // namespace

// The fast answer for an ellipse is the path's wherever it gives one, and it gives one for every
// point half a point or more from the edge.
TEST(ContentShapeTests, AnEllipseAnswersAsItsPathDoes)
{
    const Rect ellipses[] = {{0, 0, 18, 18}, {3.25, 7.5, 17, 17}, {100.5, 200.25, 9, 9}, {0, 0, 40, 12},
                             {-20, 5, 6, 30}, {0, 0, 1, 1}, {10, 10, 800, 600}, {0.1, 0.3, 2.5, 2.5}};
    for (const Rect& r : ellipses) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.width << "x" << r.height);
        Path path = Path::ellipse(r);
        ContentShape shape([](Rect b) { return Path::ellipse(b); });
        for (const Probe& probe : pointsAbout(r)) {
            Point p = probe.p;
            bool expected = path.contains(p);
            std::optional<bool> fast = ellipseHolds(r, p);
            if (fast)
                EXPECT_EQ(*fast, expected) << "at " << p.x << "," << p.y;
            else
                EXPECT_LT(std::abs(probe.fromEdge), 0.5) << "unanswered at " << p.x << "," << p.y;
            EXPECT_EQ(shape.contains(r, p), expected) << "at " << p.x << "," << p.y;
        }
    }
}

// The outline is made once for each bounds; any other outline answers as its path.
TEST(ContentShapeTests, MakesItsOutlineOncePerBounds)
{
    int made = 0;
    ContentShape triangle([&](Rect b) {
        ++made;
        return Path().moveTo({b.minX(), b.maxY()}).lineTo({b.midX(), b.minY()}).lineTo({b.maxX(), b.maxY()}).close();
    });
    Rect small{0, 0, 20, 20}, wide{0, 0, 40, 20};
    struct Case {
        Rect bounds;
        Point p;
        bool inside;
        int madeSoFar;
    };
    const Case cases[] = {
        {small, {10, 15}, true, 1}, {small, {2, 2}, false, 1}, {small, {18, 19}, true, 1},
        {wide, {2, 2}, false, 2},   {wide, {20, 10}, true, 2}, {small, {10, 15}, true, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(triangle.contains(c.bounds, c.p), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(triangle.contains(c.bounds, c.p), triangle.at(c.bounds).contains(c.p));
        EXPECT_EQ(made, c.madeSoFar);
    }
    // Not an ellipse of its bounds (a circle inside a wider box) takes the path's answer too.
    ContentShape inset([](Rect b) { return Path::ellipse({b.x + 10, b.y, b.height, b.height}); });
    for (const Probe& probe : pointsAbout({10, 0, 20, 20}))
        EXPECT_EQ(inset.contains(wide, probe.p), Path::ellipse({10, 0, 20, 20}).contains(probe.p)) << probe.p.x << "," << probe.p.y;
}
