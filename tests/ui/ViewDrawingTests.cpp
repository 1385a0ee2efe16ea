// What views draw and when: steady frames, strokes past the bounds, materials, hosted layers, the
// layers a tree makes.
#include "ui/Canvas.h"
#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"
#include "ui/ShapeLayer.h"
#include "ui/Transaction.h"
#include "ui/views/State.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/views/View.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace ovra;

namespace {

struct ViewDrawingTest : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
};

std::shared_ptr<const Image> checkerImage()
{
    QImage q(8, 8, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            q.setPixel(x, y, (x + y) % 2 ? 0xff000000 : 0xffffffff);
    return std::make_shared<const Image>(q);
}

// Everything a view can draw, rebuilt from scratch on every tick with the same values.
TEST_F(ViewDrawingTest, ARebuildWithEqualValuesRedrawsNoLayer)
{
    std::function<void()> tick;
    auto image = checkerImage();
    StrokeStyle dashed;
    dashed.width = 3;
    dashed.dash = {4, 2};
    ViewHost host([&] {
        return Component("Card", [&](Scope& s) {
            auto ticks = s.state(0);
            tick = [ticks] { ticks.set(ticks.get() + 1); };
            (void)ticks.get();
            return VStack(Spacing(6), {
                Text("Quarterly planning").font(Font::system(20, FontWeight::Bold)),
                ShapeView([](Rect r) { return Path::ellipse(r); }, Paint(), dashed, Color::rgb(0, 0.6, 1)).frame(40, 40),
                Capsule(Paint::linear({Color::rgb(1, 0, 0), Color::rgb(0, 0, 1)}, {0, 0}, {1, 0})).frame(80, 20),
                RoundedRectangle(8, Color::white()).frame(60, 30).shadow(Color::black().opacity(0.4), 6, 0, 3),
                SymbolView("bell", 16),
                ImageView(image).frame(16, 16),
            })
                .padding(10)
                .background(RoundedRectangle(12, Color::white(0.2)));
        });
    }, {300, 300});
    host.update();
    Compositor compositor;
    compositor.setRoot(host.layer());
    QImage target(300, 300, QImage::Format_ARGB32_Premultiplied);
    compositor.render(target, 2, 0);
    auto before = compositor.counters();
    ASSERT_GT(before.contentsDrawn, 5u);

    auto built = host.counters().nodesBuilt;
    tick();
    host.update();
    ASSERT_GT(host.counters().nodesBuilt, built) << "the card was rebuilt";
    EXPECT_FALSE(compositor.needsFrame()) << "no layer changed, so no frame is wanted";
    compositor.render(target, 2, 0);
    EXPECT_EQ(compositor.counters().contentsDrawn, before.contentsDrawn);
    EXPECT_EQ(compositor.counters().groupsDrawn, before.groupsDrawn);
}

// A changed value redraws its own layer and nothing beside it.
TEST_F(ViewDrawingTest, AChangedValueRedrawsOnlyItsLayer)
{
    struct Case {
        const char* what;
        std::function<View(int)> view;
    };
    std::vector<Case> cases = {
        {"text", [](int n) { return Text(n ? "B" : "A"); }},
        {"fill", [](int n) { return Rectangle(n ? Color::rgb(1, 0, 0) : Color::rgb(0, 1, 0)).frame(20, 20); }},
        {"stroke width", [](int n) {
             StrokeStyle s;
             s.width = n ? 4 : 2;
             return ShapeView([](Rect r) { return Path::ellipse(r); }, Paint(), s, Color::black()).frame(20, 20);
         }},
        {"path", [](int n) {
             return ShapeView([n](Rect r) { return Path::roundedRect(r, n ? 8 : 2); }, Color::black()).frame(20, 20);
         }},
    };
    for (const auto& c : cases) {
        std::function<void()> tick;
        ViewHost host([&] {
            return Component("Row", [&](Scope& s) {
                auto n = s.state(0);
                tick = [n] { n.set(1); };
                return HStack({c.view(n.get()), Text("beside"), Circle(Color::rgb(0, 0, 1)).frame(10, 10)});
            });
        }, {200, 60});
        host.update();
        Compositor compositor;
        compositor.setRoot(host.layer());
        QImage target(200, 60, QImage::Format_ARGB32_Premultiplied);
        compositor.render(target, 1, 0);
        auto drawn = compositor.counters().contentsDrawn;
        tick();
        host.update();
        compositor.render(target, 1, 0);
        EXPECT_EQ(compositor.counters().contentsDrawn - drawn, 1u) << c.what;
    }
}

} // namespace

namespace {

// Renders `thing` centred (at 30…70 on both axes) over white in a 100×100 host.
Image onWhite(View thing, double scale = 1)
{
    ViewHost host([thing] { return ZStack({Rectangle(Color::white()), thing}); }, {100, 100});
    return host.renderImage(scale, 0);
}

bool isWhite(Color c) { return c.red > 0.97 && c.green > 0.97 && c.blue > 0.97; }

} // namespace

// Drawing reaches past a view's bounds unless a clip is asked for; an inside stroke stays within.
TEST_F(ViewDrawingTest, StrokesShadowsAndCanvasesDrawPastTheBounds)
{
    StrokeStyle ring;
    ring.width = 10;
    auto circle = [](Rect r) { return Path::ellipse(r); };
    struct Case {
        const char* what;
        View view;
        int x, y; // a pixel outside the 30…70 bounds
        bool drawn;
    };
    std::vector<Case> cases = {
        {"ring stroke, outer half", ShapeView(circle, Paint(), ring, Color::rgb(1, 0, 0)).frame(40, 40), 27, 50, true},
        {"ring stroke, clipped", ShapeView(circle, Paint(), ring, Color::rgb(1, 0, 0)).frame(40, 40).clipped(), 27, 50, false},
        {"inside stroke", StrokeBorder(circle, Color::rgb(1, 0, 0), ring).frame(40, 40), 28, 50, false},
        {"shadow below", Rectangle(Color::rgb(0, 0, 1)).frame(40, 40).shadow(Color::black().opacity(0.8), 2, 0, 10), 50, 75, true},
        {"canvas outside", CanvasView([](Canvas& c, Size) { c.fillRect({-12, 0, 8, 8}, Color::rgb(0, 1, 0)); }).frame(40, 40),
         22, 34, true},
        {"canvas, clipped", CanvasView([](Canvas& c, Size) { c.fillRect({-12, 0, 8, 8}, Color::rgb(0, 1, 0)); })
                                .frame(40, 40).clipped(), 22, 34, false},
    };
    for (const auto& c : cases) {
        Image image = onWhite(c.view);
        EXPECT_EQ(!isWhite(image.pixel(c.x, c.y)), c.drawn) << c.what;
    }
    // The inside stroke still draws its full width within the bounds.
    Image inside = onWhite(StrokeBorder(circle, Color::rgb(1, 0, 0), ring).frame(40, 40));
    EXPECT_GT(inside.pixel(35, 50).red, 0.9);
    EXPECT_LT(inside.pixel(35, 50).green, 0.1);
    EXPECT_LT(inside.pixel(38, 50).green, 0.1);
}

// A hosted ring drains by its own layer animation: frames differ while the view is never rebuilt.
TEST_F(ViewDrawingTest, AHostedLayerAnimatesWithNoViewRebuild)
{
    int made = 0, updates = 0;
    auto ring = [&] {
        return LayerView(
            "Ring",
            [&] {
                ++made;
                return LayerRef(ShapeLayer::make());
            },
            [&](Layer& layer, const LayerViewContext& context) {
                ++updates;
                auto& shape = static_cast<ShapeLayer&>(layer);
                shape.setFrame({0, 0, context.size.width, context.size.height});
                shape.setPath(Path::ellipse({0, 0, context.size.width, context.size.height}));
                shape.setFillColor(Color::clear());
                shape.setStrokeColor(Color::rgb(1, 0, 0));
                shape.setLineWidth(8);
                if (!shape.animation("drain"))
                    shape.addAnimation(Animation::basic("strokeEnd", 1.0, 0.0, 10, TimingFunction::linear()), "drain");
            });
    };
    ViewHost host([&] { return ZStack({Rectangle(Color::white()), ring().frame(60, 60)}); }, {100, 100});
    host.update();
    auto built = host.counters().nodesBuilt;
    double t0 = mediaTime();
    // The arc starts at 3 o'clock and runs clockwise: at 12 o'clock (50, 20) it is drawn at first,
    // a quarter of the way in it is gone.
    Image full = host.renderImage(1, t0);
    Image drained = host.renderImage(1, t0 + 2.6);
    EXPECT_GT(full.pixel(50, 20).red, 0.9);
    EXPECT_LT(full.pixel(50, 20).green, 0.2);
    EXPECT_GT(drained.pixel(50, 20).green, 0.9) << "the top of the ring has drained";
    EXPECT_LT(drained.pixel(80, 50).green, 0.2) << "the start of the ring is still drawn";
    host.update();
    EXPECT_EQ(host.counters().nodesBuilt, built);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(updates, 1);
}

// A shape's trim animates through a view animation.
TEST_F(ViewDrawingTest, TrimAnimatesInsideAnAnimatedChange)
{
    std::function<void()> drain;
    StrokeStyle line;
    line.width = 6;
    ViewHost host([&] {
        return Component("Trimmed", [&](Scope& s) {
            auto end = s.state(1.0);
            drain = [end] { end.set(0.0); };
            return ShapeView([](Rect r) { return Path::ellipse(r); }, Paint(), line, Color::black())
                .trim(0, end.get())
                .frame(40, 40);
        });
    }, {100, 100});
    host.update();
    double t0 = mediaTime();
    withAnimation(ViewAnimation::linear(2), drain);
    host.update();
    ShapeLayer* shape = nullptr;
    std::function<void(Layer&)> find = [&](Layer& l) {
        if (auto* s = dynamic_cast<ShapeLayer*>(&l))
            shape = s;
        for (auto& sub : l.sublayers())
            find(*sub);
    };
    find(*host.layer());
    ASSERT_NE(shape, nullptr);
    EXPECT_DOUBLE_EQ(shape->strokeEnd(), 0);
    EXPECT_NEAR(std::get<double>(*shape->presentationValue("strokeEnd", t0 + 1)), 0.5, 1e-6);
}

// A view inserted inside an animated change shows its own values at once: only its transition
// moves or fades it, so once it has been drawn no later frame of the change draws it again.
TEST_F(ViewDrawingTest, AViewInsertedInAnAnimatedChangeOnlyMovesAndFades)
{
    struct Case {
        const char* what;
        std::function<View()> view;
    };
    auto rounded = [](Rect r) { return Path::roundedRect(r, 10); };
    std::vector<Case> cases = {
        {"filled shape", [] { return RoundedRectangle(12, Color::rgb(0.2, 0.4, 0.9)).frame(80, 50); }},
        {"stroked border", [&] { return StrokeBorder(rounded, Color::rgb(0.9, 0.3, 0.1), StrokeStyle{.width = 3}).frame(80, 50); }},
        {"rounded picture", [] { return ImageView(checkerImage()).frame(40, 40).cornerRadius(10); }},
        {"text", [] { return Text("Inserted").foreground(Color::rgb(0.8, 0, 0)); }},
        {"sliding in as it fades", [&] {
             return VStack({RoundedRectangle(12, Color::rgb(0.2, 0.4, 0.9)).frame(80, 50),
                            StrokeBorder(rounded, Color::white(), StrokeStyle{.width = 2}).frame(60, 20)})
                 .transition(Transition::offset({40, 0}).combined(Transition::opacity()));
         }},
    };
    for (const Case& c : cases) {
        std::function<void()> show;
        ViewHost host([&] {
            return Component("Insert", [&](Scope& s) {
                auto shown = s.state(false);
                show = [shown] { shown.set(true); };
                return ZStack({Rectangle(Color::white()).frame(200, 120), shown.get() ? c.view() : EmptyView()});
            });
        }, {200, 120});
        host.update();
        Compositor compositor;
        compositor.setRoot(host.layer());
        QImage target(200, 120, QImage::Format_ARGB32_Premultiplied);
        double t0 = mediaTime();
        compositor.renderDamaged(target, 2, t0);
        withAnimation(ViewAnimation::easeInOut(1), show);
        host.update();
        compositor.renderDamaged(target, 2, t0);
        compositor.renderDamaged(target, 2, t0 + 0.3);
        auto drawn = compositor.counters().contentsDrawn;
        for (double t : {0.5, 0.7, 0.9})
            compositor.renderDamaged(target, 2, t0 + t);
        EXPECT_EQ(compositor.counters().contentsDrawn, drawn) << c.what;
    }
}

// A glass card over a sharp black/white edge: beneath the card the edge is blurred, beside it the
// window is untouched; inside a shadowed group the material still reads the window beneath.
TEST_F(ViewDrawingTest, AMaterialBlursWhatLiesBeneath)
{
    Material clear{12, 1, Color::clear()};
    auto backdrop = HStack(Spacing(0), {Rectangle(Color::black()), Rectangle(Color::white())});
    auto card = [&](bool shadowed) {
        View glass = MaterialView(clear, [](Rect r) { return Path::roundedRect(r, 10); }).frame(60, 60);
        return shadowed ? glass.shadow(Color::black().opacity(0.25), 8, 0, 4) : glass;
    };
    for (bool shadowed : {false, true}) {
        ViewHost host([&] { return ZStack({backdrop, card(shadowed)}); }, {100, 100});
        Compositor compositor;
        host.update();
        compositor.setRoot(host.layer());
        Image image = compositor.renderImage({100, 100}, 1, 0);
        // Beneath the card (20…80) the edge at x = 50 is a ramp; outside it stays sharp.
        double left = image.pixel(46, 50).red, right = image.pixel(54, 50).red;
        EXPECT_GT(left, 0.15) << "shadowed " << shadowed;
        EXPECT_LT(right, 0.85) << "shadowed " << shadowed;
        EXPECT_LT(left, right);
        EXPECT_LT(image.pixel(46, 5).red, 0.02) << "above the card the backdrop is sharp";
        EXPECT_GT(image.pixel(54, 5).red, 0.98);
        EXPECT_LT(image.pixel(25, 50).red, 0.05) << "far from the edge it stays black";
        // Nothing changed: the next frame blurs nothing again and redraws no layer.
        auto before = compositor.counters();
        QImage target(100, 100, QImage::Format_ARGB32_Premultiplied);
        compositor.render(target, 1, 0);
        EXPECT_EQ(compositor.counters().blurs, before.blurs);
        EXPECT_EQ(compositor.counters().contentsDrawn, before.contentsDrawn);
    }
}

// A blurred opaque picture fades at its edges, unless the blur extends them.
TEST_F(ViewDrawingTest, ABlurThatExtendsItsEdgesStaysOpaque)
{
    auto picture = [] { return HStack(Spacing(0), {Rectangle(Color::rgb(1, 0, 0)), Rectangle(Color::rgb(0, 0, 1))}).frame(60, 60); };
    ViewHost fading([&] { return ZStack({Rectangle(Color::white()), picture().blur(6)}); }, {100, 100});
    ViewHost extended([&] { return ZStack({Rectangle(Color::white()), picture().blur(6, BlurEdges::Extend)}); }, {100, 100});
    Image a = fading.renderImage(1, 0), b = extended.renderImage(1, 0);
    EXPECT_GT(a.pixel(21, 50).green, 0.3) << "the fading edge shows the white beneath";
    EXPECT_LT(b.pixel(21, 50).green, 0.05) << "the extended edge stays red";
    EXPECT_GT(b.pixel(21, 50).red, 0.9);
    EXPECT_TRUE(isWhite(b.pixel(15, 50))) << "nothing spreads past the frame";
    EXPECT_GT(b.pixel(50, 50).blue, 0.2) << "inside, the edge between the halves is blurred";
    EXPECT_GT(b.pixel(50, 50).red, 0.2);
}

// The first candidate that fits the width is shown; when none fits, the last.
TEST_F(ViewDrawingTest, ViewThatFitsShowsTheFirstCandidateThatFits)
{
    struct Case {
        double width;
        Color shown;
    };
    const Color red = Color::rgb(1, 0, 0), green = Color::rgb(0, 1, 0), blue = Color::rgb(0, 0, 1);
    for (const auto& c : {Case{100, red}, Case{70, green}, Case{30, blue}}) {
        ViewHost host([&] {
            return ZStack({Rectangle(Color::white()),
                           ViewThatFits(Axis::Horizontal, {Rectangle(red).frame(90, 20), Rectangle(green).frame(60, 20),
                                                           Rectangle(blue).frame(40, 20)})
                               .frame(c.width, 20)});
        }, {100, 20});
        Image image = host.renderImage(1, 0);
        Color mid = image.pixel(50, 10);
        EXPECT_NEAR(mid.red, c.shown.red, 0.02) << c.width;
        EXPECT_NEAR(mid.green, c.shown.green, 0.02) << c.width;
        EXPECT_NEAR(mid.blue, c.shown.blue, 0.02) << c.width;
    }
}

namespace {

size_t layersIn(const Layer& l)
{
    size_t n = 1;
    for (auto& s : l.sublayers())
        n += layersIn(*s);
    return n;
}

} // namespace

// Modifiers and containers that only place what is inside them, wherever they lie in their
// parent, make no layer: the tree holds the host's, the root's and one per shape.
TEST_F(ViewDrawingTest, NodesThatOnlyPlaceTheirContentMakeNoLayers)
{
    int taps = 0;
    ViewHost host([&] {
        return VStack(Spacing(0), {
            Rectangle(Color::rgb(1, 0, 0)).frame(80, 20).id("top"),
            Spacer(),
            EmptyView(),
            Rectangle(Color::rgb(0, 0, 1)).frame(80, 20).onTapGesture([&] { ++taps; }).allowsHitTesting(true)
                .accessibilityLabel("bottom"),
        })
            .padding(10)
            .id("card")
            .accessibilityLabel("card")
            .environment("tone", 1)
            .frame(100, 60);
    }, {100, 60});
    Image picture = host.renderImage();
    // frame (the root) ⊃ environment ⊃ accessibility ⊃ id ⊃ padding ⊃ stack, and each row's id or
    // label, frame, gesture and hit-testing effect, draw into the root's layer: only the shapes
    // have layers of their own; the spacer and the empty view have none.
    EXPECT_EQ(layersIn(*host.layer()), 1 + 1 + 2u);
    EXPECT_EQ(picture.pixel(50, 15).red, 1);
    EXPECT_EQ(picture.pixel(50, 45).blue, 1);
    EXPECT_EQ(picture.pixel(5, 5).alpha, 0);
    host.handle(WindowEvent{WindowEvent::Type::PointerDown, {50, 45}, {}, 1, 0, {}, 0});
    host.handle(WindowEvent{WindowEvent::Type::PointerUp, {50, 45}, {}, 1, 0, {}, 0});
    EXPECT_EQ(taps, 1);

    // An effect that only changes input, drawing into a clipping effect's layer, keeps the clip.
    ViewHost clipped([] { return Rectangle(Color::rgb(1, 0, 0)).frame(200, 50).frame(100, 50).allowsHitTesting(false).clipped(); },
                     {200, 50});
    Image inside = clipped.renderImage();
    EXPECT_EQ(inside.pixel(100, 25).red, 1);
    EXPECT_EQ(inside.pixel(25, 25).alpha, 0);
}

// A node that starts or stops filling its parent, or goes, moves its layers along: every step
// draws what a host built afresh for it draws.
TEST_F(ViewDrawingTest, LayersFollowNodesThatStopFillingTheirParentOrGo)
{
    struct Step {
        double side;
        Alignment align;
        bool labelled, twin, hidden = false;
    } steps[] = {
        {100, Alignment::topLeading(), true, false},
        {60, Alignment::topLeading(), true, false},
        {60, Alignment::center(), true, false},
        {100, Alignment::center(), true, false},
        {100, Alignment::center(), true, false, true},
        {100, Alignment::center(), true, true},
        {60, Alignment::bottomTrailing(), false, false},
        {60, Alignment::bottomTrailing(), false, false, true},
        {100, Alignment::topLeading(), true, false},
    };
    Step now = steps[0];
    auto tree = [&now] {
        View square = Rectangle(Color::rgb(1, 0, 0)).padding(10).hidden(now.hidden).background(Color::rgb(0, 0, 1))
                          .frame(now.side, now.side);
        Views inside{now.labelled ? square : square.offset(5, 5)};
        if (now.twin)
            inside.push_back(Rectangle(Color::rgb(0, 1, 0)).frame(10, 10));
        View content = now.labelled ? Group(inside).accessibilityLabel("square") : Group(inside);
        return content.frame(100, 100, now.align).background(Color::white());
    };
    ViewHost host(tree, {100, 100});
    host.update();
    for (size_t i = 0; i < std::size(steps); ++i) {
        now = steps[i];
        host.setRoot(tree);
        ViewHost fresh(tree, {100, 100});
        EXPECT_TRUE(host.renderImage() == fresh.renderImage()) << "step " << i;
    }
}

// Siblings drawing into their parent's layer keep the order of the children when they swap places
// without being rebuilt.
TEST_F(ViewDrawingTest, SiblingsDrawingIntoOneLayerKeepTheirOrderWhenTheySwap)
{
    View red = Rectangle(Color::rgb(1, 0, 0)).padding(10).id("red");
    View blue = Rectangle(Color::rgb(0, 0, 1)).padding(30).id("blue");
    bool swapped = false;
    auto tree = [&] { return ZStack(swapped ? Views{blue, red} : Views{red, blue}).frame(100, 100); };
    ViewHost host(tree, {100, 100});
    EXPECT_EQ(host.renderImage().pixel(50, 50).blue, 1);
    swapped = true;
    host.setRoot(tree);
    Image picture = host.renderImage();
    EXPECT_EQ(picture.pixel(50, 50).red, 1);
    ViewHost fresh(tree, {100, 100});
    EXPECT_TRUE(picture == fresh.renderImage());
}

// A picture of another shape than its frame: filling covers the whole frame to every edge and
// crops the rest; fitting leaves the bands it doesn't reach clear.
TEST_F(ViewDrawingTest, AspectFillCoversItsFrameToTheEdges)
{
    QImage q(160, 100, QImage::Format_ARGB32_Premultiplied);
    q.fill(0xffff0000);
    auto picture = std::make_shared<const Image>(q);
    struct Case {
        ContentMode mode;
        bool covers;
    } cases[] = {{ContentMode::AspectFill, true}, {ContentMode::AspectFit, false}};
    for (const Case& c : cases) {
        ViewHost host([&] { return ImageView(picture, c.mode).frame(192, 108).clipped(); }, {192, 108});
        host.update();
        Image drawn = host.renderImage(1, 0);
        std::vector<std::uint8_t> px = drawn.premultipliedRGBA();
        auto alphaAt = [&](int x, int y) { return int(px[4 * (std::size_t(y) * drawn.pixelWidth() + x) + 3]); };
        for (int y : {0, 54, 107})
            for (int x : {0, 1, 96, 190, 191})
                EXPECT_EQ(alphaAt(x, y) == 255, c.covers || x == 96) << int(c.mode) << " at " << x << ", " << y;
    }
}
