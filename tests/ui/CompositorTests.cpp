#include "ui/Compositor.h"
#include "ui/Canvas.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/QtBridge.h"
#include "ui/ShapeLayer.h"

#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <functional>
#include <numbers>

using namespace ovra;

namespace {

constexpr double pi = std::numbers::pi;
const Color red = Color::rgb(1, 0, 0), blue = Color::rgb(0, 0, 1), white = Color::white();

class CompositorTest : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }

    // A white 100×100 root, so anything drawn shows against it.
    LayerRef scene()
    {
        auto root = Layer::make();
        root->setFrame({0, 0, 100, 100});
        root->setBackgroundColor(white);
        compositor.setRoot(root);
        return root;
    }
    LayerRef box(Rect frame, Color color)
    {
        auto l = Layer::make();
        l->setFrame(frame);
        l->setBackgroundColor(color);
        return l;
    }
    Image render(double scale = 1) { return compositor.renderImage({100, 100}, scale, mediaTime()); }

    VirtualLoop loop;
    Compositor compositor;
};

::testing::AssertionResult near(Color a, Color b, double tolerance = 0.02)
{
    if (std::fabs(a.red - b.red) <= tolerance && std::fabs(a.green - b.green) <= tolerance &&
        std::fabs(a.blue - b.blue) <= tolerance && std::fabs(a.alpha - b.alpha) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got rgba(" << a.red << ", " << a.green << ", " << a.blue << ", "
                                         << a.alpha << ") want rgba(" << b.red << ", " << b.green << ", " << b.blue
                                         << ", " << b.alpha << ")";
}

} // namespace

TEST_F(CompositorTest, TransformsTurnAboutTheAnchorPoint)
{
    struct Case {
        const char* name;
        Point anchor;
        Point inside, outside; // pixels that must / must not be covered after a quarter turn
    };
    // A 40×10 bar at (30, 45): turned about its centre it stands at x 45…55, y 30…70; turned about
    // its top-left corner it hangs down-left of (30, 45).
    const Case cases[] = {
        {"centre", {0.5, 0.5}, {50, 35}, {25, 50}},
        {"top-left", {0, 0}, {25, 70}, {50, 35}},
    };
    for (const auto& c : cases) {
        auto root = scene();
        auto bar = Layer::make();
        bar->setAnchorPoint(c.anchor);
        bar->setFrame({30, 45, 40, 10});
        bar->setBackgroundColor(red);
        bar->setTransform(Transform3D::rotation(pi / 2, 0, 0, 1));
        root->addSublayer(bar);
        Image image = render();
        EXPECT_TRUE(near(image.pixel(int(c.inside.x), int(c.inside.y)), red)) << c.name;
        EXPECT_TRUE(near(image.pixel(int(c.outside.x), int(c.outside.y)), white)) << c.name;
    }
}

TEST_F(CompositorTest, MasksAndRoundedClipsDoNotLeak)
{
    auto root = scene();
    // A red square clipped by a circular mask: the corners must show the white below.
    auto masked = box({10, 10, 80, 80}, red);
    auto circle = ShapeLayer::make();
    circle->setFrame({0, 0, 80, 80});
    circle->setPath(Path::ellipse({0, 0, 80, 80}));
    masked->setMask(circle);
    // The mask also limits sublayers that reach outside it.
    masked->addSublayer(box({-10, -10, 30, 30}, blue));
    root->addSublayer(masked);
    Image image = render();
    EXPECT_TRUE(near(image.pixel(12, 12), white)) << "mask corner leaks";
    EXPECT_TRUE(near(image.pixel(5, 5), white)) << "sublayer leaks outside the mask";
    EXPECT_TRUE(near(image.pixel(50, 50), red));
    EXPECT_TRUE(near(image.pixel(25, 25), blue));

    // A gradient mask fades the layer from opaque at the top to clear at the bottom.
    auto root2 = scene();
    auto faded = box({0, 0, 100, 100}, red);
    auto ramp = GradientLayer::make();
    ramp->setFrame({0, 0, 100, 100});
    ramp->setColors({Color::black(), Color::clear()});
    faded->setMask(ramp);
    root2->addSublayer(faded);
    image = render();
    EXPECT_TRUE(near(image.pixel(50, 1), red, 0.05));
    EXPECT_TRUE(near(image.pixel(50, 98), white, 0.05));
    EXPECT_NEAR(image.pixel(50, 50).green, 0.5, 0.06);

    // Rounded clipping: corner radius with masksToBounds clips the sublayers too.
    auto root3 = scene();
    auto card = box({10, 10, 80, 80}, blue);
    card->setCornerRadius(30);
    card->setMasksToBounds(true);
    card->addSublayer(box({0, 0, 80, 80}, red));
    root3->addSublayer(card);
    image = render();
    EXPECT_TRUE(near(image.pixel(12, 12), white)) << "rounded corner leaks";
    EXPECT_TRUE(near(image.pixel(50, 12), red));
}

TEST_F(CompositorTest, CachedContentsRedrawOnlyAfterAChange)
{
    auto root = scene();
    auto painted = Layer::make();
    painted->setFrame({0, 0, 50, 50});
    Color ink = red;
    int draws = 0;
    painted->setDraw([&](Canvas& canvas) {
        ++draws;
        canvas.fillRect({0, 0, 50, 50}, ink);
    });
    root->addSublayer(painted);
    Image first = render();
    EXPECT_TRUE(near(first.pixel(10, 10), red));
    EXPECT_EQ(draws, 1);

    // Moving and fading re-composites the cached contents.
    painted->setPosition({75, 75});
    painted->setOpacity(0.999);
    Image moved = render();
    EXPECT_EQ(draws, 1);
    EXPECT_TRUE(near(moved.pixel(60, 60), red));
    EXPECT_TRUE(near(moved.pixel(10, 10), white));

    // A change the cache can't see needs setNeedsDisplay; after it the new contents show.
    ink = blue;
    render();
    EXPECT_EQ(draws, 1);
    painted->setNeedsDisplay();
    Image redrawn = render();
    EXPECT_EQ(draws, 2);
    EXPECT_TRUE(near(redrawn.pixel(60, 60), blue));

    // Resizing redraws too.
    painted->setBounds({0, 0, 60, 60});
    render();
    EXPECT_EQ(draws, 3);
}

// Inside a clipping layer, what lies wholly outside the clip is not drawn at all, while a layer
// outside whose stroke or drawing reaches in still draws what reaches in; scrolled into view, each draws.
TEST_F(CompositorTest, LayersClippedAwayDrawNothingButWhatReachesInDraws)
{
    auto root = scene();
    auto view = Layer::make();
    view->setFrame({10, 10, 80, 40});
    view->setMasksToBounds(true);
    root->addSublayer(view);
    int below = 0, reaching = 0;
    auto painted = [&view](Rect frame, int& draws, DrawReach reach, Rect drawn) {
        auto l = Layer::make();
        l->setFrame(frame);
        l->setDraw([&draws, drawn](Canvas& canvas) {
            draws += !canvas.measuring();
            canvas.fillRect(drawn, red);
        }, reach);
        view->addSublayer(l);
    };
    painted({0, 60, 80, 20}, below, DrawReach::WithinBounds, {0, 0, 80, 20});
    // Bounds just below the clip, drawing 30 points up into it.
    painted({0, 45, 20, 10}, reaching, DrawReach::Measured, {0, -30, 20, 40});
    auto ring = ShapeLayer::make(); // its stroke's outer half reaches into the clip from its left
    ring->setFrame({82, 0, 20, 20});
    ring->setPath(Path::rect({0, 0, 20, 20}));
    ring->setFillColor(Color::clear());
    ring->setStrokeColor(blue);
    ring->setLineWidth(8);
    view->addSublayer(ring);
    Image first = render();
    EXPECT_EQ(below, 0) << "a layer below the clip was drawn";
    EXPECT_EQ(reaching, 1);
    EXPECT_TRUE(near(first.pixel(15, 35), red)) << "what reaches into the clip";
    EXPECT_TRUE(near(first.pixel(88, 15), blue)) << "the stroke reaching in";
    EXPECT_TRUE(near(first.pixel(50, 30), white));
    view->setSublayerTransform(Transform3D::translation(0, -40));
    Image scrolled = render();
    EXPECT_EQ(below, 1);
    EXPECT_TRUE(near(scrolled.pixel(50, 35), red)) << "scrolled into view";
}

// A shape that paints nothing at its values (clear fill, no visible stroke: a full-window tap
// catcher) keeps no contents and costs no blend; once a paint shows, it draws.
TEST_F(CompositorTest, ShapesWithOnlyClearPaintsDrawNothing)
{
    struct Case {
        const char* name;
        std::function<void(ShapeLayer&)> paint;
        bool draws;
    };
    const Case cases[] = {
        {"clear fill", [](ShapeLayer& s) { s.setFillColor(Color::clear()); }, false},
        {"clear fill, coloured stroke of width 0",
         [](ShapeLayer& s) {
             s.setFillColor(Color::clear());
             s.setStrokeColor(red);
             s.setLineWidth(0);
         },
         false},
        {"gradient of clear stops", [](ShapeLayer& s) { s.setFillPaint(Paint::linear({Color::clear(), Color::clear()}, {0, 0}, {1, 1})); },
         false},
        {"coloured stroke",
         [](ShapeLayer& s) {
             s.setFillColor(Color::clear());
             s.setStrokeColor(red);
             s.setLineWidth(4);
         },
         true},
        {"gradient with one colour", [](ShapeLayer& s) { s.setFillPaint(Paint::linear({Color::clear(), red}, {0, 0}, {1, 1})); },
         true},
        {"clear fill over drawn contents",
         [](ShapeLayer& s) {
             s.setFillColor(Color::clear());
             s.setDraw([](Canvas& c) { c.fillRect({0, 0, 80, 80}, red); });
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = scene();
        auto shape = ShapeLayer::make();
        shape->setFrame({10, 10, 80, 80});
        shape->setPath(Path::rect({0, 0, 80, 80}));
        c.paint(*shape);
        root->addSublayer(shape);
        auto before = compositor.counters().contentsDrawn;
        Image drawn = render();
        EXPECT_EQ(compositor.counters().contentsDrawn - before, c.draws ? 2u : 1u); // the root's white too
        EXPECT_EQ(!near(drawn.pixel(11, 11), white) || !near(drawn.pixel(50, 50), white), c.draws);
    }
    // A clear fill animating to a colour shows as it goes.
    auto root = scene();
    auto shape = ShapeLayer::make();
    shape->setFrame({10, 10, 80, 80});
    shape->setPath(Path::rect({0, 0, 80, 80}));
    shape->setFillColor(Color::clear());
    root->addSublayer(shape);
    double t0 = mediaTime();
    shape->addAnimation(Animation::basic("fillColor", Color::clear(), red, 1.0, TimingFunction::linear()));
    EXPECT_TRUE(near(compositor.renderImage({100, 100}, 1, t0).pixel(50, 50), white));
    EXPECT_FALSE(near(compositor.renderImage({100, 100}, 1, t0 + 0.5).pixel(50, 50), white));
    EXPECT_TRUE(near(compositor.renderImage({100, 100}, 1, t0 + 2).pixel(50, 50), white)); // ended: the model's clear
}

TEST_F(CompositorTest, GroupsSurviveTransformOnlyFrames)
{
    auto root = scene();
    auto card = box({20, 20, 40, 40}, blue);
    card->setCornerRadius(8);
    card->setMasksToBounds(true);
    card->setShadow(Color::black(), 0.5, 4, {0, 2});
    card->addSublayer(box({0, 0, 20, 20}, red));
    root->addSublayer(card);
    render();
    auto groups = compositor.counters().groupsDrawn;
    auto contents = compositor.counters().contentsDrawn;
    double t0 = mediaTime();
    card->addAnimation(Animation::basic("transform.scale", 1.0, 1.2, 1.0));
    card->addAnimation(Animation::basic("opacity", 1.0, 0.5, 1.0));
    for (int i = 1; i <= 5; ++i)
        compositor.renderImage({100, 100}, 1, t0 + i * 0.1);
    EXPECT_EQ(compositor.counters().groupsDrawn, groups);
    EXPECT_EQ(compositor.counters().contentsDrawn, contents);

    // A change inside the group draws it again.
    card->sublayers().front()->setBackgroundColor(Color::rgb(0, 1, 0));
    Image after = compositor.renderImage({100, 100}, 1, t0 + 2);
    EXPECT_EQ(compositor.counters().groupsDrawn, groups + 1);
    EXPECT_TRUE(near(after.pixel(30, 30), Color::rgb(0, 1, 0)));
}

// A delayed animation changes nothing before it begins, so its group keeps its image until then;
// an image drawn while it ran holds for no other time, earlier ones included.
TEST_F(CompositorTest, GroupsKeepTheirImageWhileAnAnimationInsideWaitsToBegin)
{
    auto root = scene();
    auto card = box({20, 20, 40, 40}, blue);
    card->setCornerRadius(8);
    card->setMasksToBounds(true);
    card->setShadow(Color::black(), 0.5, 4, {0, 2});
    auto inner = box({0, 0, 20, 20}, red);
    card->addSublayer(inner);
    root->addSublayer(card);
    double t0 = mediaTime();
    inner->addAnimation(Animation::basic("backgroundColor", red, Color::rgb(0, 1, 0), 1.0, TimingFunction::linear())
                            .beginTime(t0 + 1));
    auto at = [&](double t) { return compositor.renderImage({100, 100}, 1, t0 + t); };
    at(0);
    auto groups = compositor.counters().groupsDrawn;
    struct Step {
        double time;
        Color inner;
        bool redrawn;
    };
    const Step steps[] = {
        {0.3, red, false},                       // still waiting
        {0.9, red, false},
        {1.5, Color::rgb(0.5, 0.5, 0), true},    // running: drawn each frame
        {1.6, Color::rgb(0.4, 0.6, 0), true},
        {0.5, red, true},                        // back before the start: not the running image
        {0.6, red, false},
    };
    for (const Step& step : steps) {
        Image frame = at(step.time);
        EXPECT_TRUE(near(frame.pixel(30, 30), step.inner, 0.03)) << "at " << step.time;
        EXPECT_EQ(compositor.counters().groupsDrawn - groups, step.redrawn ? 1u : 0u) << "at " << step.time;
        groups = compositor.counters().groupsDrawn;
    }
}

TEST_F(CompositorTest, GroupOpacityFadesTheSubtreeAsOne)
{
    auto root = scene();
    auto group = Layer::make();
    group->setFrame({0, 0, 100, 100});
    group->addSublayer(box({10, 10, 50, 50}, red));
    group->addSublayer(box({30, 30, 50, 50}, red));
    group->setOpacity(0.5);
    root->addSublayer(group);
    Image image = render();
    // Where the two squares overlap the result equals where only one is: 50 % red over white.
    EXPECT_TRUE(near(image.pixel(40, 40), image.pixel(15, 15), 0.01));
    EXPECT_NEAR(image.pixel(40, 40).green, 0.5, 0.02);
}

TEST_F(CompositorTest, StrokeEndDrawsPartOfARing)
{
    auto root = scene();
    auto ring = ShapeLayer::make();
    ring->setFrame({0, 0, 100, 100});
    // Starts at the top and runs clockwise.
    ring->setPath(Path::arc({50, 50}, 40, -pi / 2, 3 * pi / 2));
    ring->setFillColor(Color::clear());
    ring->setStrokeColor(red);
    ring->setLineWidth(8);
    ring->setStrokeEnd(0.25);
    root->addSublayer(ring);
    Image image = render();
    EXPECT_TRUE(near(image.pixel(78, 22), red)) << "the first quarter (top right) is drawn";
    EXPECT_TRUE(near(image.pixel(10, 50), white)) << "the left side is not";

    // Animating strokeEnd redraws the shape at each frame.
    double t0 = mediaTime();
    ring->addAnimation(Animation::basic("strokeEnd", 0.25, 1.0, 1.0, TimingFunction::linear()));
    Image later = compositor.renderImage({100, 100}, 1, t0 + 0.9);
    EXPECT_TRUE(near(later.pixel(10, 50), red));
}

TEST_F(CompositorTest, SublayerTransformPerspectiveAndScale)
{
    auto root = scene();
    auto stage = Layer::make();
    stage->setFrame({0, 0, 100, 100});
    stage->setSublayerTransform(Transform3D::perspective(200));
    auto panel = box({10, 10, 80, 80}, red);
    panel->setTransform(Transform3D::rotation(pi / 4, 0, 1, 0));
    stage->addSublayer(panel);
    root->addSublayer(stage);
    Image image = render();
    // The right edge turns away and gets shorter; the left comes nearer and grows past its frame.
    EXPECT_TRUE(near(image.pixel(20, 6), red)) << "near side should grow";
    EXPECT_TRUE(near(image.pixel(80, 12), white)) << "far side should shrink";

    // At scale 2 the image has twice the pixels, same picture.
    auto root2 = scene();
    root2->addSublayer(box({50, 0, 50, 100}, blue));
    Image retina = render(2);
    EXPECT_EQ(retina.pixelWidth(), 200);
    EXPECT_TRUE(near(retina.pixel(150, 10), blue));
    EXPECT_TRUE(near(retina.pixel(90, 10), white));
}

TEST_F(CompositorTest, BlurAndShadowSpreadAndRenderingIsDeterministic)
{
    auto root = scene();
    auto blurred = box({40, 40, 20, 20}, Color::black());
    blurred->setBlurRadius(6);
    root->addSublayer(blurred);
    Image image = render();
    EXPECT_LT(image.pixel(50, 50).red, 0.6) << "the centre stays dark";
    EXPECT_LT(image.pixel(36, 50).red, 0.97) << "blur spreads beyond the edge";
    EXPECT_GT(image.pixel(41, 41).red, 0.2) << "corners soften";

    auto root2 = scene();
    auto lifted = box({20, 20, 40, 40}, white);
    lifted->setShadow(Color::black(), 1, 3, {0, 10});
    root2->addSublayer(lifted);
    Image shadowed = render();
    EXPECT_LT(shadowed.pixel(40, 64).red, 0.8) << "shadow below";
    EXPECT_TRUE(near(shadowed.pixel(40, 14), white)) << "no shadow above";

    EXPECT_EQ(render().pngData(), render().pngData());
}

TEST_F(CompositorTest, HitTestingFollowsWhatIsOnScreen)
{
    auto root = scene();
    auto back = box({0, 0, 60, 60}, red);
    auto front = box({40, 40, 40, 40}, blue);
    front->setTransform(Transform3D::rotation(pi / 4, 0, 0, 1));
    root->addSublayer(back);
    root->addSublayer(front);
    double t = mediaTime();
    struct Case {
        Point at;
        Layer* expected;
        const char* name;
    };
    const Case cases[] = {
        {{10, 10}, back.get(), "only the back layer"},
        {{60, 60}, front.get(), "the centre of the turned front layer"},
        {{41, 41}, back.get(), "a corner the turn moved off the front layer"},
        {{60, 34}, front.get(), "a point the turn moved onto the front layer"},
        {{95, 5}, root.get(), "the root itself"},
        {{150, 150}, nullptr, "outside everything"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(root->hitTest(c.at, t), c.expected) << c.name;
    front->setHitTestable(false);
    EXPECT_EQ(root->hitTest({60, 60}, t), root.get());

    // Moving animations move the hit area with them.
    back->addAnimation(Animation::basic("position.x", 30.0, 130.0, 1.0, TimingFunction::linear()));
    EXPECT_EQ(root->hitTest({10, 10}, t + 0.5), root.get());
}

TEST_F(CompositorTest, OffScreenRendersOfAHostedTreeLeaveItsWindowAttached)
{
    auto root = scene();
    root->addSublayer(box({0, 0, 50, 50}, red));
    Image a = Compositor::renderTree(root, {100, 100}, 1, mediaTime());
    EXPECT_EQ(root->host(), &compositor);
    EXPECT_EQ(a.pngData(), render().pngData()) << "off screen and on screen draw the same pixels";

    std::string path = ::testing::TempDir() + "/ovra-ui-offscreen.png";
    ASSERT_TRUE(Compositor::writePng(root, {100, 100}, 2, mediaTime(), path));
    auto back = Image::load(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 200);
    EXPECT_TRUE(near(back->pixel(20, 20), red));
}

TEST_F(CompositorTest, AFrameWritesEveryPixelOfItsTarget)
{
    // Transparency left bare, plain, faded and rounded contents, a faded group: whatever the target
    // held before, the frame is the one drawn into a clear target.
    auto root = Layer::make();
    root->setFrame({0, 0, 100, 100});
    compositor.setRoot(root);
    root->addSublayer(box({10, 10, 30, 30}, red));
    root->addSublayer(box({30, 30, 40, 20}, blue.opacity(0.5)));
    auto plate = ShapeLayer::make();
    plate->setFrame({5, 55, 90, 40});
    plate->setPath(Path::roundedRect({0, 0, 90, 40}, 12, true));
    plate->setFillColor(white.opacity(0.6));
    plate->setStrokeColor(red);
    plate->setLineWidth(2);
    root->addSublayer(plate);
    auto faded = box({60, 5, 35, 35}, white);
    faded->setOpacity(0.5);
    faded->addSublayer(box({5, 5, 10, 10}, blue));
    faded->addSublayer(box({10, 10, 10, 10}, red));
    root->addSublayer(faded);

    QImage cleared = makeSurface(100, 100);
    compositor.render(cleared, 1, mediaTime());
    QImage held = makeUnclearedSurface(100, 100);
    held.fill(0xff3366ccu);
    compositor.render(held, 1, mediaTime());
    EXPECT_TRUE(held == cleared);
}
