// The swipe-in look per progress, computed with y up from the bottom-left as the motion is
// designed, its toolkit form, and still strips of two presets (PNGs, looked at).
#include "overlay/SwipeFrames.h"
#include "overlay/SwipeState.h"
#include "ui/Image.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace ovra;

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr Size screen{1440, 900};

// The id has to name a preset, as the result is dereferenced unchecked. The style comes back as a
// copy, so a test can change its own.
SwipeIn preset(const char* id) { return *SwipeIn::named(id); }

// Where the layer's transform takes a point (y up).
Point at(const SwipeState::Layer& l, Point p) { return l.transform.map(p); }

void expectNear(Point a, Point b, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, 1e-9) << what;
    EXPECT_NEAR(a.y, b.y, 1e-9) << what;
}

// The default softness of 0.3 is what gives the gradients below their band of 0.105; the rest of
// the style keeps SwipeIn's defaults.
SwipeIn withMask(SwipeMask::Kind kind, double softness = 0.3)
{
    SwipeIn s;
    s.mask.kind = kind;
    s.mask.softness = softness;
    return s;
}

} // namespace

TEST(SwipeStateLayers, OpacityMotionAndLagPerProgress)
{
    struct Case {
        const char* name;
        SwipeIn style;
        double p;
        float backdropOpacity;
        float contentOpacity;
        Point contentOrigin;  // where the content's (0, 0) goes, y up
    };
    SwipeIn lagged = preset("slide");
    lagged.lag = 0.5;
    // The backdrop's opacity follows 1 − (1 − p)², which is 0.75 at 0.5. A lag of 0.5 makes the
    // content run its whole way in the second half: at 0.75 it is (0.75 − 0.5) / 0.5 = 0.5 along
    // and 55 points up, where the unlagged one is at 0.5. The backdrop does not wait; it is at 1 −
    // 0.25² = 0.9375 by then.
    const Case cases[] = {
        {"slide at 0", preset("slide"), 0, 0, 1, {0, 110}},
        {"slide at 0.5", preset("slide"), 0.5, 0.75, 1, {0, 55}},
        {"slide at 1", preset("slide"), 1, 1, 1, {0, 0}},
        {"past 1 is 1", preset("slide"), 1.7, 1, 1, {0, 0}},
        {"NaN is 0", preset("slide"), notANumber, 0, 1, {0, 110}},
        {"below 0 is 0", preset("slide"), -0.3, 0, 1, {0, 110}},
        {"lagging content waits", lagged, 0.5, 0.75, 1, {0, 110}},
        {"then comes in", lagged, 0.75, 1 - 0.25f * 0.25f, 1, {0, 55}},
    };
    for (const Case& c : cases) {
        SwipeState s = SwipeState::of(c.style, c.p, screen, std::nullopt);
        EXPECT_FLOAT_EQ(s.backdrop.opacity, c.backdropOpacity) << c.name;
        EXPECT_FLOAT_EQ(s.content.opacity, c.contentOpacity) << c.name;
        expectNear(at(s.content, {0, 0}), c.contentOrigin, c.name);
    }
}

TEST(SwipeStateLayers, TheCurveMovesWhileTheOpacityEasesOut)
{
    SwipeIn late;
    late.curve = SwipeIn::Curve::Late;
    late.content = {.opacity = 0, .scale = 0.5, .x = 100, .blur = 8};
    // Two progresses are at work at p = 0.5: the opacity eases out to 0.75, while the curve gives
    // g = 0.5² = 0.25 for the rest. Three quarters of the starting frame therefore remain: blur 8
    // · 0.75 = 6, shift 100 · 0.75 = 75, and the scale has come from 0.5 to 0.5 + 0.5 · 0.25 =
    // 0.625.
    SwipeState s = SwipeState::of(late, 0.5, {100, 100}, std::nullopt);
    EXPECT_FLOAT_EQ(s.content.opacity, 0.75f);
    EXPECT_DOUBLE_EQ(s.content.blur, 6) << "g = 0.25";
    // Scale 0.625 about the centre, then 75 to the right.
    expectNear(at(s.content, {50, 50}), {125, 50}, "centre");
    // The shift is applied after the scale and is not shrunk by it: 50 − 31.25 + 75 = 93.75. The
    // other order would already move the centre by only 46.875.
    expectNear(at(s.content, {0, 50}), {50 + 75 - 0.625 * 50, 50}, "left edge");

    const std::pair<SwipeIn::Curve, double> curves[] = {
        {SwipeIn::Curve::EaseOut, 0.75}, {SwipeIn::Curve::Linear, 0.5},
        {SwipeIn::Curve::EaseInOut, 0.5}, {SwipeIn::Curve::Late, 0.25}};
    for (auto [curve, g] : curves)
        EXPECT_DOUBLE_EQ(SwipeState::curved(curve, 0.5), g);
    // At 0.5 the linear and the ease-in-out curve agree, so a second point tells them apart: 3 ·
    // 0.25² − 2 · 0.25³ = 0.1875 − 0.03125 = 0.15625.
    EXPECT_DOUBLE_EQ(SwipeState::curved(SwipeIn::Curve::EaseInOut, 0.25), 0.15625);
}

TEST(SwipeStateLayers, PivotsTurnsAndPerspective)
{
    SwipeIn top;
    top.content = {.scale = 0.5, .pivot = SwipeFrame::Pivot::Top};
    // Progress 0 applies the starting frame in full, so the expected points follow from the scale
    // of 0.5 and the pivot alone.
    SwipeState s = SwipeState::of(top, 0, {100, 100}, std::nullopt);
    expectNear(at(s.content, {50, 100}), {50, 100}, "the top pivot stays");
    expectNear(at(s.content, {50, 0}), {50, 50}, "the bottom comes up halfway");

    SwipeIn turned;
    turned.content.rotate = 90;
    s = SwipeState::of(turned, 0, {100, 100}, std::nullopt);
    // Clockwise on screen: with y up, the right edge's middle goes to the bottom.
    expectNear(at(s.content, {100, 50}), {50, 0}, "clockwise");

    // The distance is 1.6 times the height but at least 800: a height of 1000 gives 1600, while
    // 400 would give 640 and is raised to 800.
    for (auto [height, distance] : {std::pair{400.0, 800.0}, {1000.0, 1600.0}, {100.0, 800.0}}) {
        SwipeIn tilted;
        tilted.content.rotateX = 30;
        s = SwipeState::of(tilted, 0, {100, height}, std::nullopt);
        EXPECT_DOUBLE_EQ(SwipeState::perspectiveDistance(height), distance);
        // The tilt's perspective shows in the projective column only.
        EXPECT_NE(s.content.transform.m[1][3], 0) << height;
    }

    for (const auto& p : SwipeIn::presets()) {
        // Whatever a preset starts from, it has to end with both layers untouched, or the overlay
        // would jump when the swipe hands over to the plain window. The pointer's position must
        // not matter at the end either.
        SwipeState done = SwipeState::of(p.style, 1, screen, UnitPoint{0.2, 0.3});
        for (const SwipeState::Layer* l : {&done.backdrop, &done.content}) {
            EXPECT_FLOAT_EQ(l->opacity, 1) << p.id;
            EXPECT_TRUE(l->transform.isIdentity()) << p.id;
            EXPECT_DOUBLE_EQ(l->blur, 0) << p.id;
        }
    }
}

TEST(SwipeStateMask, GradientsBandsAndStrips)
{
    // Each gradient at p (already curved: the styles here are linear).
    struct Case {
        const char* name;
        SwipeIn style;
        double p;
        // A share of the screen with y down from the top-left. The gradient's points have y up, so
        // a pointer at {0, 0} starts the gradient at {0, 1}.
        std::optional<UnitPoint> origin;
        bool radial;
        Point start, end;
        // The distance between the two locations, the soft edge: 0.35 times the softness in these
        // cases, and 0.002 at softness 0, where the two would otherwise coincide.
        double band;
    };
    auto linear = [](SwipeIn s) {
        s.curve = SwipeIn::Curve::Linear;
        return s;
    };
    SwipeIn irisTop = linear(withMask(SwipeMask::Kind::Iris, 1));
    irisTop.mask.from = SwipeMask::Origin::Top;
    SwipeIn wipeLeft = linear(withMask(SwipeMask::Kind::Wipe, 0));
    wipeLeft.mask.edge = SwipeMask::Edge::Left;
    // An iris reaches to the corner farthest from its origin. Without a pointer that origin is
    // {0.5, 0.6}, or (720, 540) in points, and the farthest corner is hypot(720, 540) = 900 away.
    // The end lies that far along both axes, as shares of the screen: 0.5 + 900 / 1440 = 1.125 and
    // 0.6 + 900 / 900 = 1.6. A pointer outside the screen is first brought to the nearest edge, so
    // {1.5, −2} counts as {1, 0}.
    const Case cases[] = {
        {"iris without origin", linear(withMask(SwipeMask::Kind::Iris)), 0.5, std::nullopt, true, {0.5, 0.6},
         {1.125, 1.6}, 0.105},
        {"iris from top ignores the origin", irisTop, 0.5, UnitPoint{0.1, 0.9}, true, {0.5, 1},
         {0.5 + std::hypot(720, 900) / 1440, 1 + std::hypot(720, 900) / 900}, 0.35},
        {"iris at the pointer", linear(withMask(SwipeMask::Kind::Iris)), 0.5, UnitPoint{0, 0}, true, {0, 1},
         {std::hypot(1440, 900) / 1440, 1 + std::hypot(1440, 900) / 900}, 0.105},
        {"a pointer past the edges", linear(withMask(SwipeMask::Kind::Iris)), 0.5, UnitPoint{1.5, -2}, true, {1, 1},
         {1 + std::hypot(1440, 900) / 1440, 1 + std::hypot(1440, 900) / 900}, 0.105},
        {"wipe from the left, softness 0", wipeLeft, 0.5, std::nullopt, false, {0, 0.5}, {1, 0.5}, 0.002},
        {"diagonal", linear(withMask(SwipeMask::Kind::Diagonal)), 0.5, std::nullopt, false, {0, 1}, {1, 0}, 0.105},
        {"wipe from the top", linear(withMask(SwipeMask::Kind::Wipe)), 0.5, std::nullopt, false, {0.5, 1}, {0.5, 0}, 0.105},
    };
    for (const Case& c : cases) {
        SwipeState s = SwipeState::of(c.style, c.p, screen, c.origin);
        const auto* g = std::get_if<SwipeState::Gradient>(&s.mask);
        // Null when the mask is of another kind, so the test has to stop before the gradient is
        // read.
        ASSERT_TRUE(g) << c.name;
        EXPECT_EQ(g->radial, c.radial) << c.name;
        expectNear(g->start, c.start, c.name);
        expectNear(g->end, c.end, c.name);
        ASSERT_EQ(g->locations.size(), 2u);
        // The band travels 1 + band in all, so that it can start and end outside the gradient: at
        // p = 0.5 with 0.105 it lies from 0.4475 to 0.5525.
        EXPECT_NEAR(g->locations[0], c.p * (1 + c.band) - c.band, 1e-12) << c.name;
        EXPECT_NEAR(g->locations[1], c.p * (1 + c.band), 1e-12) << c.name;
    }
    // Closed at 0, fully open at 1.
    for (double p : {0.0, 1.0}) {
        SwipeState s = SwipeState::of(linear(withMask(SwipeMask::Kind::Wipe)), p, screen, std::nullopt);
        auto loc = std::get<SwipeState::Gradient>(s.mask).locations;
        EXPECT_NEAR(loc[1] - loc[0], 0.105, 1e-12);
        // At 0 the band lies from −0.105 to 0 and at 1 from 1 to 1.105, so none of the soft edge
        // is left on the screen at either end.
        EXPECT_NEAR(p == 0 ? loc[1] : loc[0], p == 0 ? 0 : 1, 1e-12) << p;
    }
    EXPECT_TRUE(std::holds_alternative<std::monostate>(SwipeState::of(preset("slide"), 0, screen, {}).mask));

    SwipeIn blinds = linear(withMask(SwipeMask::Kind::Blinds));
    // Eight strips share the height of 800, 100 each, and at 0.5 each is open by 50. With y up,
    // strip 0 is the topmost, from 700 to 800, and opens from its upper edge: 750 to 800.
    auto strips = std::get<std::vector<Rect>>(SwipeState::of(blinds, 0.5, {800, 800}, {}).mask);
    ASSERT_EQ(strips.size(), 8u);
    EXPECT_EQ(strips.front(), (Rect{0, 750, 800, 50}));
    EXPECT_EQ(strips.back(), (Rect{0, 50, 800, 50}));
    // An empty list hides everything, unlike the monostate of a style without a mask. The two must
    // not be confused.
    EXPECT_TRUE(std::get<std::vector<Rect>>(SwipeState::of(blinds, 0, {800, 800}, {}).mask).empty()) << "all hidden";
    blinds.mask.vertical = true;
    strips = std::get<std::vector<Rect>>(SwipeState::of(blinds, 1, {800, 800}, {}).mask);
    EXPECT_EQ(strips[3], (Rect{300, 0, 100, 800})) << "full strips at 1";
    blinds.mask.count = 0;
    EXPECT_TRUE(std::get<std::vector<Rect>>(SwipeState::of(blinds, 1, {800, 800}, {}).mask).empty());
}

TEST(SwipeStateFlipped, TheSameMotionWithYDown)
{
    SwipeIn style = preset("slide");
    style.content.pivot = SwipeFrame::Pivot::Top;
    style.content.scale = 0.5;
    style.mask = {.kind = SwipeMask::Kind::Blinds, .count = 8};
    Size size{800, 800};
    SwipeState up = SwipeState::of(style, 0.5, size, std::nullopt);
    SwipeState down = up.flipped(size);
    auto flip = [&](Point p) { return Point{p.x, size.height - p.y}; };
    // Turning a point over and then moving it has to equal moving it and then turning it over. The
    // three points do not lie on one line, so together they pin down the shift, the scale and any
    // turn.
    for (Point p : {Point{0, 0}, Point{400, 800}, Point{123, 456}})
        expectNear(down.content.transform.map(flip(p)), flip(up.content.transform.map(p)), "same motion");
    // The top pivot is the top edge on screen too: it only moves up with the slide (55 points).
    expectNear(down.content.transform.map({400, 0}), {400, -55}, "top pivot");
    auto strips = std::get<std::vector<Rect>>(down.mask);
    // A turned rectangle also needs its height taken off: y 750 with height 50 becomes 800 − 750 −
    // 50 = 0.
    EXPECT_EQ(strips.front().y, 0) << "strip 0 at the top on screen";

    SwipeIn iris = withMask(SwipeMask::Kind::Iris);
    auto g = std::get<SwipeState::Gradient>(SwipeState::of(iris, 0.5, screen, UnitPoint{0.25, 0.2}).flipped(screen).mask);
    expectNear(g.start, {0.25, 0.2}, "the pointer again, from the top-left");
}

TEST(SwipeStateFrames, StripsOfTwoPresets)
{
    // A backdrop with a grid and a card as content, at twice the design width.
    QImage back(2880, 1800, QImage::Format_ARGB32_Premultiplied);
    back.fill(QColor(40, 70, 120));
    QImage card(2880, 1800, QImage::Format_ARGB32_Premultiplied);
    card.fill(Qt::transparent);
    {
        // The braces end both painters, so that the drawing is finished before the images are
        // wrapped and read.
        QPainter p(&back);
        p.setPen(QPen(QColor(230, 230, 240), 6));
        // Lines every 240 pixels, 6 wide, leave the points sampled at the end of the test clear of
        // the grid.
        for (int x = 0; x < 2880; x += 240)
            p.drawLine(x, 0, x, 1800);
        for (int y = 0; y < 1800; y += 240)
            p.drawLine(0, y, 2880, y);
        QPainter c(&card);
        c.setBrush(QColor(250, 180, 60));
        c.setPen(Qt::NoPen);
        c.drawRoundedRect(840, 500, 1200, 800, 60, 60);
    }
    Image backdrop(back, 1), content(card, 1);
    EXPECT_TRUE(SwipeFrames::frames(preset("iris"), backdrop, content, {}, {}).empty());

    const std::vector<double> moments{0, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9, 1};
    std::string dir = (std::filesystem::current_path() / "png").string();
    std::filesystem::create_directories(dir);
    for (const char* id : {"iris", "blinds"}) {
        auto stills = SwipeFrames::frames(preset(id), backdrop, content, moments, UnitPoint{0.3, 0.3});
        ASSERT_EQ(stills.size(), moments.size()) << id;
        // One strip, each still at a quarter size.
        QImage strip(720 * int(moments.size()), 450, QImage::Format_ARGB32_Premultiplied);
        // The strip is not cleared first, because the stills cover all of it: 8 · 720 = 5760
        // pixels.
        QPainter p(&strip);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (std::size_t i = 0; i < stills.size(); ++i) {
            EXPECT_EQ(stills[i].pixelWidth(), 2880);
            EXPECT_EQ(stills[i].pixelHeight(), 1800);
            p.drawImage(QRectF(720.0 * double(i), 0, 720, 450), stills[i].qt());
        }
        // The painter is still in scope here, so it has to be ended by hand before the strip is
        // saved.
        p.end();
        strip.save(QString::fromStdString(dir + "/swipe-" + id + ".png"));
        // Hidden at 0 (black), all of it at 1 (the grid's blue and the card's orange).
        QColor closed = stills.front().qt().pixelColor(2000, 1500);
        // The point lies below the card and between the grid lines, where the open backdrop would
        // add up to 40 + 70 + 120 = 230.
        EXPECT_LT(closed.red() + closed.green() + closed.blue(), 30) << id;
        QColor open = stills.back().qt().pixelColor(100, 100);
        EXPECT_NEAR(open.blue(), 120, 3) << id;
        QColor cardAt = stills.back().qt().pixelColor(1440, 900);
        EXPECT_NEAR(cardAt.red(), 250, 3) << id;
    }
}
