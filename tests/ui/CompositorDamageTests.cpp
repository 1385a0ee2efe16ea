#include "ui/Canvas.h"
#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/QtBridge.h"
#include "ui/ShapeLayer.h"
#include "ui/SurfacePool.h"
#include "ui/TextLayer.h"

#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace ovra;

namespace {

// Sets a text layer's frame and a white style in `font`.
void whiteText(TextLayer& layer, const Rect& frame, Font font)
{
    layer.setFrame(frame);
    TextStyle style;
    style.font = std::move(font);
    style.fill = Color::white();
    layer.setStyle(style);
}

// A scene with what a frame can hold: a backdrop, a shadowed rounded card with text and a ring
// inside, a blurred badge, and loose squares.
struct DamageScene {
    LayerRef root = Layer::make();
    LayerRef card = Layer::make();
    std::shared_ptr<TextLayer> text = TextLayer::make();
    std::shared_ptr<ShapeLayer> ring = ShapeLayer::make();
    LayerRef badge = Layer::make();
    LayerRef badgeDot = Layer::make();
    LayerRef square = Layer::make();
    LayerRef other = Layer::make();

    DamageScene()
    {
        root->setFrame({0, 0, 400, 300});
        auto backdrop = GradientLayer::make();
        backdrop->setFrame({0, 0, 400, 300});
        backdrop->setColors({Color::hex(0x1b1f3a), Color::hex(0x0e6b73)});
        root->addSublayer(backdrop);
        card->setFrame({100, 60, 200, 160});
        card->setCornerRadius(20);
        card->setMasksToBounds(true);
        card->setBackgroundColor(Color::white(1, 0.2));
        card->setShadow(Color::black(), 0.4, 8, {0, 4});
        root->addSublayer(card);
        whiteText(*text, {20, 20, 160, 30}, Font::system(20));
        text->setText("1:00");
        card->addSublayer(text);
        ring->setFrame({70, 70, 60, 60});
        ring->setPath(Path::circle({30, 30}, 25));
        ring->setFillColor(Color::clear());
        ring->setStrokeColor(Color::hex(0x7cf2d0));
        ring->setLineWidth(6);
        card->addSublayer(ring);
        badge->setFrame({320, 20, 60, 60});
        badge->setBlurRadius(4);
        badgeDot->setFrame({20, 20, 20, 20});
        badgeDot->setBackgroundColor(Color::rgb(1, 0.5, 0));
        badge->addSublayer(badgeDot);
        root->addSublayer(badge);
        square->setFrame({10, 240, 30, 30});
        square->setBackgroundColor(Color::rgb(1, 0, 0));
        root->addSublayer(square);
        other->setFrame({20, 250, 30, 30});
        other->setBackgroundColor(Color::rgb(0, 0, 1));
        root->addSublayer(other);
    }
};

double area(const std::vector<Rect>& rects)
{
    double a = 0;
    for (const Rect& r : rects)
        a += r.width * r.height;
    return a;
}

bool covers(const std::vector<Rect>& rects, Rect r)
{
    QRegion region;
    for (const Rect& d : rects)
        region += toQRect(d).toRect();
    return (QRegion(toQRect(r).toRect()) - region).isEmpty();
}

class CompositorDamageTest : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
};

} // namespace

// After each change the frame drawn over the previous one matches a whole render pixel for pixel,
// and the damage stays near the change (device pixels at scale 2).
TEST_F(CompositorDamageTest, DamagedFramesMatchWholeRendersAndStayNearTheChange)
{
    struct Case {
        const char* name;
        std::function<void(DamageScene&)> change;
        Rect mustCover; // points
        double maxArea; // points²
    };
    const Case cases[] = {
        {"nothing", [](DamageScene&) {}, {}, 0},
        // A group whose insides change is compared with its last image: only the pixels that
        // differ are damaged (the new glyphs and their shadow, not the rest of the text's bounds).
        {"text in the shadowed card", [](DamageScene& s) { s.text->setText("0:59"); }, {120, 80, 40, 30}, 260 * 90},
        {"ring stroke in the card", [](DamageScene& s) { s.ring->setStrokeEnd(0.5); }, {170, 130, 60, 60}, 130 * 130},
        {"square moved", [](DamageScene& s) { s.square->setPosition({100, 200}); }, {85, 185, 30, 30}, 2 * 40 * 40},
        {"square hidden", [](DamageScene& s) { s.square->setHidden(true); }, {10, 240, 30, 30}, 40 * 40},
        {"square removed", [](DamageScene& s) { s.square->removeFromSuperlayer(); }, {10, 240, 30, 30}, 40 * 40},
        {"squares reordered", [](DamageScene& s) { s.root->addSublayer(s.square); }, {20, 250, 20, 20}, 2 * 40 * 40},
        {"layer added", [](DamageScene& s) {
             auto l = Layer::make();
             l->setFrame({200, 250, 20, 20});
             l->setBackgroundColor(Color::white());
             s.root->addSublayer(l);
         }, {200, 250, 20, 20}, 30 * 30},
        {"dot inside the blurred badge", [](DamageScene& s) { s.badgeDot->setBackgroundColor(Color::rgb(0, 1, 0)); },
         {334, 34, 32, 32}, 60 * 60},
        {"card faded", [](DamageScene& s) { s.card->setOpacity(0.5); }, {100, 60, 200, 160}, 260 * 220},
        {"card clip turned off", [](DamageScene& s) {
             s.card->setMasksToBounds(false);
             s.ring->setPosition({210, 100});
         }, {260, 120, 40, 40}, 400 * 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DamageScene scene;
        Compositor compositor;
        compositor.setRoot(scene.root);
        QImage target = makeSurface(800, 600);
        auto first = compositor.renderDamaged(target, 2, 0);
        EXPECT_EQ(area(first), 800.0 * 600);
        c.change(scene);
        auto damage = compositor.renderDamaged(target, 2, 0);
        EXPECT_LE(area(damage), c.maxArea * 4);
        EXPECT_TRUE(covers(damage, {c.mustCover.x * 2, c.mustCover.y * 2, c.mustCover.width * 2, c.mustCover.height * 2}));
        Image whole = Compositor::renderTree(scene.root, {400, 300}, 2, 0);
        ASSERT_TRUE(whole.qt() == target) << "the damaged frame differs from a whole render";
    }
}

TEST_F(CompositorDamageTest, AnimationsDamageEveryFrameUntilTheyEndThenNothing)
{
    DamageScene scene;
    Compositor compositor;
    compositor.setRoot(scene.root);
    QImage target = makeSurface(400, 300);
    double start = mediaTime();
    compositor.renderDamaged(target, 1, start);
    scene.square->addAnimation(Animation::basic("position.x", 25.0, 125.0, 1.0, TimingFunction::linear()), "move");
    for (double f : {0.25, 0.5, 0.75}) {
        auto damage = compositor.renderDamaged(target, 1, start + f);
        EXPECT_TRUE(covers(damage, {25 + 100 * f - 15, 240, 30, 30})) << f;
        EXPECT_LE(area(damage), 2 * 60 * 40) << f;
        ASSERT_TRUE(Compositor::renderTree(scene.root, {400, 300}, 1, start + f).qt() == target) << f;
    }
    // The end puts the square back at its model place; after that nothing changes.
    EXPECT_TRUE(covers(compositor.renderDamaged(target, 1, start + 2), {10, 240, 30, 30}));
    ASSERT_TRUE(Compositor::renderTree(scene.root, {400, 300}, 1, start + 2).qt() == target);
    EXPECT_TRUE(compositor.renderDamaged(target, 1, start + 3).empty());
}

TEST_F(CompositorDamageTest, ANewSizeOrScaleOrAWholeRenderMakesTheNextFrameWhole)
{
    DamageScene scene;
    Compositor compositor;
    compositor.setRoot(scene.root);
    QImage target = makeSurface(400, 300);
    compositor.renderDamaged(target, 1, 0);
    EXPECT_TRUE(compositor.renderDamaged(target, 1, 0).empty());
    QImage bigger = makeSurface(800, 600);
    EXPECT_EQ(area(compositor.renderDamaged(bigger, 2, 0)), 800.0 * 600);
    compositor.render(bigger, 2, 0);
    EXPECT_EQ(area(compositor.renderDamaged(bigger, 2, 0)), 800.0 * 600);
}

// A material reads the window beneath its bounds: a damaged frame blurs its backdrop afresh only
// when something drawn before it changed there (or it moved), damaging all of that, and otherwise
// reuses it (a change just beside it too); either way the frame matches a whole render pixel for
// pixel.
TEST_F(CompositorDamageTest, AMaterialReblursOnlyWhenWhatItReadsChangedBeneathIt)
{
    struct Scene {
        LayerRef root = Layer::make();
        LayerRef near = Layer::make(); // beneath the glass, within its blur's reach
        LayerRef far = Layer::make(); // beneath nothing the glass reads
        LayerRef glass = Layer::make(); // shadowed: a group holding the material
        std::shared_ptr<ShapeLayer> material = ShapeLayer::make();
        LayerRef wash = Layer::make(); // in the group, above the material
        std::shared_ptr<TextLayer> text = TextLayer::make(); // above the glass
        std::shared_ptr<ShapeLayer> loose = ShapeLayer::make(); // a material outside any group

        Scene()
        {
            root->setFrame({0, 0, 400, 300});
            auto backdrop = GradientLayer::make();
            backdrop->setFrame({0, 0, 400, 300});
            backdrop->setColors({Color::hex(0x1b1f3a), Color::hex(0x0e6b73)});
            root->addSublayer(backdrop);
            near->setFrame({150, 110, 30, 30});
            near->setBackgroundColor(Color::hex(0xffd166));
            root->addSublayer(near);
            far->setFrame({10, 10, 20, 20});
            far->setBackgroundColor(Color::rgb(1, 0, 0));
            root->addSublayer(far);
            glass->setFrame({140, 100, 200, 120});
            glass->setShadow(Color::black(), 0.3, 6, {0, 3});
            material->setFrame({0, 0, 200, 120});
            material->setPath(Path::roundedRect({0, 0, 200, 120}, 16));
            material->setFillColor(Color::clear());
            material->setBackdrop(Material{6, 1.8, Color::white(0.6, 0.12)});
            glass->addSublayer(material);
            wash->setFrame({10, 10, 180, 100});
            wash->setBackgroundColor(Color::hex(0x1b1f3a, 0.3));
            glass->addSublayer(wash);
            root->addSublayer(glass);
            whiteText(*text, {160, 130, 160, 40}, Font::system(24));
            text->setText("4:59");
            root->addSublayer(text);
            loose->setFrame({20, 200, 80, 60});
            loose->setPath(Path::roundedRect({0, 0, 80, 60}, 10));
            loose->setFillColor(Color::clear());
            loose->setBackdrop(Material{6, 1.8, Color::white(0.6, 0.12)});
            root->addSublayer(loose);
        }
    };
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
        int blurs; // backdrops blurred afresh
        double maxArea; // device pixels
    };
    const Case cases[] = {
        {"nothing", [](Scene&) {}, 0, 0},
        {"text above the glass", [](Scene& s) { s.text->setText("4:58"); }, 0, 180 * 60},
        {"wash above the material, in its group", [](Scene& s) { s.wash->setBackgroundColor(Color::hex(0x4a2c6d, 0.3)); },
         0, 240 * 160},
        {"beneath, far from both", [](Scene& s) { s.far->setBackgroundColor(Color::rgb(0, 1, 0)); }, 0, 30 * 30},
        {"beside the glass, where a blur reaching past its edge would read",
         [](Scene& s) { s.far->setPosition({128, 160}); }, 0, 2 * 30 * 30},
        {"beneath the glass", [](Scene& s) { s.near->setPosition({175, 135}); }, 1, 400 * 300},
        {"glass moved", [](Scene& s) { s.glass->setPosition({245, 165}); }, 1, 400 * 300},
        {"beneath the loose material", [](Scene& s) { s.far->setPosition({40, 215}); }, 1, 400 * 300},
        {"the loose material's corners, in place",
         [](Scene& s) { s.loose->setPath(Path::roundedRect({0, 0, 80, 60}, 24)); }, 0, 100 * 80},
        {"the loose material's tint", [](Scene& s) { s.loose->setBackdrop(Material{6, 1.8, Color::white(0.2, 0.4)}); },
         1, 100 * 80},
        {"the loose material's blur", [](Scene& s) { s.loose->setBackdrop(Material{9, 1.8, Color::white(0.6, 0.12)}); },
         1, 100 * 80},
        {"the loose material grown", [](Scene& s) { s.loose->setBounds({0, 0, 90, 60}); }, 1, 400 * 300},
        {"the material's corners in its group, in place",
         [](Scene& s) { s.material->setPath(Path::roundedRect({0, 0, 200, 120}, 30)); }, 0, 260 * 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        Compositor compositor;
        compositor.setRoot(scene.root);
        QImage target = makeSurface(400, 300);
        compositor.renderDamaged(target, 1, 0);
        auto backdrops = compositor.counters().backdrops;
        c.change(scene);
        auto damage = compositor.renderDamaged(target, 1, 0);
        EXPECT_LE(area(damage), c.maxArea);
        EXPECT_EQ(compositor.counters().backdrops - backdrops, std::uint64_t(c.blurs));
        Image whole = Compositor::renderTree(scene.root, {400, 300}, 1, 0);
        ASSERT_TRUE(whole.qt() == target) << "the damaged frame differs from a whole render";
    }
}

// A damaged frame clears only what its first layer does not overwrite with opaque pixels: an
// opaque producer frame or opaque cached contents that moved, sit half a pixel off, are clipped
// by their superlayer or faded leave no pixel of the last frame behind.
TEST_F(CompositorDamageTest, OpaqueFirstLayersLeaveNothingOfTheLastFrameAroundThem)
{
    QImage pixels(60, 40, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(QColor(200, 90, 30));
    struct Case {
        const char* name;
        bool frame; // a producer frame, else an opaque background (cached, copied when large)
        Rect from, to;
        bool clipped;
        double opacity;
    };
    const Case cases[] = {
        {"frame moved", true, {10, 10, 60, 40}, {50, 30, 60, 40}, false, 1},
        {"frame half a pixel off", true, {10, 10, 60, 40}, {10.5, 20.5, 60, 40}, false, 1},
        {"frame enlarged and clipped", true, {0, 0, 60, 40}, {-20, -10, 140, 90}, true, 1},
        {"frame faded", true, {10, 10, 60, 40}, {12, 10, 60, 40}, false, 0.6},
        {"opaque background moved", false, {0, 0, 300, 280}, {40, 10, 300, 280}, false, 1},
        {"opaque background clipped", false, {0, 0, 300, 280}, {-30, -30, 300, 280}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = Layer::make();
        root->setFrame({0, 0, 400, 300});
        auto holder = Layer::make();
        holder->setFrame({20, 20, 200, 150});
        holder->setMasksToBounds(c.clipped);
        root->addSublayer(holder);
        auto layer = Layer::make();
        layer->setFrame(c.from);
        layer->setOpacity(c.opacity);
        if (c.frame)
            layer->setContents(Image::frame(pixels, FrameAlpha::Opaque));
        else
            layer->setBackgroundColor(Color::rgb(0.2, 0.4, 0.9));
        holder->addSublayer(layer);
        auto dot = Layer::make();
        dot->setFrame({300, 200, 30, 30});
        dot->setBackgroundColor(Color::white(1, 0.5));
        root->addSublayer(dot);
        Compositor compositor;
        compositor.setRoot(root);
        QImage target = makeSurface(400, 300);
        target.fill(QColor(255, 0, 255));
        compositor.renderDamaged(target, 1, 0);
        ASSERT_TRUE(Compositor::renderTree(root, {400, 300}, 1, 0).qt() == target) << "first frame";
        layer->setFrame(c.to);
        dot->setPosition({200, 250});
        compositor.renderDamaged(target, 1, 0);
        ASSERT_TRUE(Compositor::renderTree(root, {400, 300}, 1, 0).qt() == target) << "after the change";
    }
}

// A glass panel slid just off the screen's left edge (as a page is) shares no pixel with the
// screen: what moves beneath that edge neither redraws its group nor blurs its backdrop, in
// damaged frames and in whole ones.
TEST_F(CompositorDamageTest, AGroupSlidOffScreenDrawsNothingThoughItsEdgeTouchesTheScreen)
{
    auto root = Layer::make();
    root->setFrame({0, 0, 400, 300});
    auto backdrop = GradientLayer::make();
    backdrop->setFrame({0, 0, 400, 300});
    backdrop->setColors({Color::hex(0x1b1f3a), Color::hex(0x0e6b73)});
    root->addSublayer(backdrop);
    auto mover = Layer::make();
    mover->setFrame({0, 0, 30, 30});
    mover->setBackgroundColor(Color::hex(0xffd166));
    root->addSublayer(mover);
    auto page = Layer::make();
    page->setFrame({0, 0, 400, 300});
    page->setSublayerTransform(Transform3D::translation(-120, 0));
    auto panel = Layer::make(); // faded over its sublayers: a group, reading the window
    panel->setFrame({0, 0, 120, 300});
    panel->setOpacity(0.75);
    auto glass = ShapeLayer::make();
    glass->setFrame({0, 0, 120, 300});
    glass->setPath(Path::rect({0, 0, 120, 300}));
    glass->setFillColor(Color::clear());
    glass->setBackdrop(Material{6, 1.8, Color::white(0.6, 0.12)});
    panel->addSublayer(glass);
    page->addSublayer(panel);
    root->addSublayer(page);

    Compositor compositor;
    compositor.setRoot(root);
    QImage target = makeSurface(400, 300);
    compositor.renderDamaged(target, 1, 0);
    auto before = compositor.counters();
    for (double x : {4.0, 8.0, 0.0}) {
        mover->setPosition({15 + x, 15});
        EXPECT_FALSE(compositor.renderDamaged(target, 1, 0).empty());
        ASSERT_TRUE(Compositor::renderTree(root, {400, 300}, 1, 0).qt() == target) << x;
        compositor.renderImage({400, 300}, 1, 0);
    }
    EXPECT_EQ(compositor.counters().groupsDrawn, before.groupsDrawn);
    EXPECT_EQ(compositor.counters().backdrops, before.backdrops);

    // Slid a pixel back in, it shows and reads what lies beneath.
    page->setSublayerTransform(Transform3D::translation(-119, 0));
    compositor.renderDamaged(target, 1, 0);
    EXPECT_EQ(compositor.counters().backdrops, before.backdrops + 1);
    ASSERT_TRUE(Compositor::renderTree(root, {400, 300}, 1, 0).qt() == target);
}

namespace {

// Two columns of nested, unchanged-looking containers and a glass panel drawn after them, over a
// gradient: the frames below change one column while the other keeps last frame's records.
struct Columns {
    LayerRef root = Layer::make();
    LayerRef left = Layer::make(), leftInner = Layer::make(), leftLeaf = Layer::make();
    LayerRef right = Layer::make(), rightInner = Layer::make(), rightLeaf = Layer::make();
    std::shared_ptr<ShapeLayer> glass = ShapeLayer::make();

    Columns()
    {
        root->setFrame({0, 0, 300, 200});
        auto backdrop = GradientLayer::make();
        backdrop->setFrame({0, 0, 300, 200});
        backdrop->setColors({Color::hex(0x1b1f3a), Color::hex(0x0e6b73)});
        root->addSublayer(backdrop);
        for (auto [outer, inner, leaf, x] : {std::tuple{left, leftInner, leftLeaf, 10.0}, {right, rightInner, rightLeaf, 160.0}}) {
            outer->setFrame({x, 10, 130, 180});
            inner->setFrame({10, 10, 110, 160});
            inner->setBackgroundColor(Color::white(1, 0.1));
            leaf->setFrame({20, 20, 40, 40});
            leaf->setBackgroundColor(Color::rgb(1, 0.5, 0));
            inner->addSublayer(leaf);
            outer->addSublayer(inner);
            root->addSublayer(outer);
        }
        // Over both columns: its backdrop reads what either draws beneath it.
        glass->setFrame({100, 60, 100, 80});
        glass->setPath(Path::roundedRect({0, 0, 100, 80}, 12));
        glass->setFillColor(Color::clear());
        glass->setBackdrop(Material{6, 1.8, Color::white(0.6, 0.12)});
        root->addSublayer(glass);
    }
};

} // namespace

// Frames that reuse what an unchanged column collected last frame (and the frame before) still
// match a whole render pixel for pixel: through changes to the other column, a leaf moving
// beneath the glass, an animation starting, running and ending in a reused column, a column
// hidden and shown, and layers added and removed.
TEST_F(CompositorDamageTest, UnchangedSubtreesKeepTheirRecordsAcrossFrames)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    {
        Columns c;
        Compositor compositor;
        compositor.setRoot(c.root);
        QImage target = makeSurface(300, 200);
        double t = mediaTime(); // animations start on the media clock
        compositor.renderDamaged(target, 1, t);
        LayerRef added;
        struct Step {
            const char* name;
            std::function<void()> change;
            bool damages;
            double advance = 0.12; // seconds to the frame
        };
        const Step steps[] = {
            {"right leaf recoloured", [&] { c.rightLeaf->setBackgroundColor(Color::rgb(0, 1, 0)); }, true},
            {"nothing", [] {}, false},
            {"left leaf recoloured", [&] { c.leftLeaf->setBackgroundColor(Color::rgb(0, 0, 1)); }, true},
            {"right leaf moved beneath the glass", [&] { c.rightLeaf->setPosition({10, 80}); }, true},
            {"left leaf starts sliding",
             [&] { c.leftLeaf->addAnimation(Animation::basic("position.x", 40.0, 100.0, 1, TimingFunction::linear()), "slide"); },
             true},
            {"slide runs", [] {}, true},
            {"slide runs on", [] {}, true},
            {"slide has ended", [] {}, true, 2},
            {"after the slide", [] {}, false},
            {"left column hidden", [&] { c.left->setHidden(true); }, true},
            {"right inner recoloured while the left is hidden", [&] { c.rightInner->setBackgroundColor(Color::white(1, 0.3)); }, true},
            {"left column shown", [&] { c.left->setHidden(false); }, true},
            {"a layer added to the right",
             [&] {
                 added = Layer::make();
                 added->setFrame({60, 100, 30, 30});
                 added->setBackgroundColor(Color::rgb(1, 1, 0));
                 c.rightInner->addSublayer(added);
             },
             true},
            {"the right column moved", [&] { c.right->setPosition({220, 110}); }, true},
            {"the added layer removed", [&] { added->removeFromSuperlayer(); }, true},
            {"the added layer put back", [&] { c.rightInner->addSublayer(added); }, true},
            {"the added layer recoloured", [&] { added->setBackgroundColor(Color::rgb(0, 1, 1)); }, true},
            {"nothing at the end", [] {}, false},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.change();
            t += step.advance;
            auto damage = compositor.renderDamaged(target, 1, t);
            EXPECT_EQ(!damage.empty(), step.damages);
            ASSERT_TRUE(Compositor::renderTree(c.root, {300, 200}, 1, t).qt() == target)
                << "the damaged frame differs from a whole render";
        }
    }
    MainLoop::setMain(nullptr);
}

// Two compositors drawing one tree in turns (one window's tree shown in another) each keep their
// own records: every damaged frame of either matches a whole render.
TEST_F(CompositorDamageTest, TwoCompositorsDrawingOneTreeInTurnsEachMatchWholeRenders)
{
    DamageScene scene;
    Compositor first, second;
    first.setRoot(scene.root);
    QImage one = makeSurface(400, 300), two = makeSurface(400, 300);
    const std::function<void()> changes[] = {
        [] {},
        [&] { scene.square->setPosition({100, 200}); },
        [&] { scene.text->setText("0:59"); },
        [&] { scene.square->removeFromSuperlayer(); },
        [&] { scene.root->addSublayer(scene.square); },
        [&] { scene.badgeDot->setBackgroundColor(Color::rgb(0, 1, 0)); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        for (auto [compositor, target] : {std::pair{&first, &one}, std::pair{&second, &two}}) {
            compositor->setRoot(scene.root);
            compositor->renderDamaged(*target, 1, 0);
            ASSERT_TRUE(Compositor::renderTree(scene.root, {400, 300}, 1, 0).qt() == *target)
                << "a damaged frame differs from a whole render";
        }
    }
}

// A faded strip of three pages, each as wide as the target: its group image keeps about what
// shows, so moving a little reuses it, and sliding a page on draws the page that comes into view.
TEST_F(CompositorDamageTest, AGroupFarWiderThanTheTargetKeepsWhatShows)
{
    auto root = Layer::make();
    root->setFrame({0, 0, 200, 100});
    root->setBackgroundColor(Color::white());
    auto strip = Layer::make();
    strip->setFrame({0, 0, 600, 100});
    strip->setOpacity(0.5);
    const Color colours[] = {Color::rgb(1, 0, 0), Color::rgb(0, 1, 0), Color::rgb(0, 0, 1)};
    for (int i = 0; i < 3; ++i) {
        auto page = Layer::make();
        page->setFrame({200.0 * i, 0, 200, 100});
        page->setBackgroundColor(colours[i]);
        strip->addSublayer(page);
    }
    root->addSublayer(strip);
    Compositor compositor;
    compositor.setRoot(root);
    QImage target = makeSurface(200, 100);
    struct Step {
        const char* name;
        double x; // the strip's left edge
        bool redrawsGroup;
        Color shown;
    };
    const Step steps[] = {
        {"first page", 0, true, colours[0]},
        {"a little to the left", -10, false, colours[0]},
        {"the second page", -200, true, colours[1]},
        {"the third page", -400, true, colours[2]},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        strip->setPosition({300 + step.x, 50});
        auto before = compositor.counters().groupsDrawn;
        compositor.renderDamaged(target, 1, 0);
        EXPECT_EQ(compositor.counters().groupsDrawn - before, step.redrawsGroup ? 1u : 0u);
        QColor mid = target.pixelColor(100, 50);
        EXPECT_NEAR(mid.redF(), 0.5 + 0.5 * step.shown.red, 0.02);
        EXPECT_NEAR(mid.greenF(), 0.5 + 0.5 * step.shown.green, 0.02);
        EXPECT_NEAR(mid.blueF(), 0.5 + 0.5 * step.shown.blue, 0.02);
        ASSERT_TRUE(Compositor::renderTree(root, {200, 100}, 1, 0).qt() == target);
    }
}

// A shadowed ring whose end creeps on each frame (a countdown draining) damages only around its
// end, frame after frame, and every damaged frame matches a whole render.
TEST_F(CompositorDamageTest, AShadowedRingDrainingDamagesOnlyAroundItsEnd)
{
    auto root = Layer::make();
    root->setFrame({0, 0, 300, 300});
    auto backdrop = GradientLayer::make();
    backdrop->setFrame({0, 0, 300, 300});
    backdrop->setColors({Color::hex(0x1b1f3a), Color::hex(0x4a2c6d)});
    root->addSublayer(backdrop);
    auto ring = ShapeLayer::make();
    ring->setFrame({50, 50, 200, 200});
    ring->setPath(Path::circle({100, 100}, 90));
    ring->setFillColor(Color::clear());
    ring->setStrokeColor(Color::hex(0x7cf2d0));
    ring->setLineWidth(12);
    ring->setShadow(Color::hex(0x7cf2d0), 0.6, 12, {0, 0});
    ring->setStrokeEnd(0.7);
    root->addSublayer(ring);
    Compositor compositor;
    compositor.setRoot(root);
    QImage target = makeSurface(300, 300);
    compositor.renderDamaged(target, 1, 0);
    for (int frame = 1; frame <= 10; ++frame) {
        SCOPED_TRACE(frame);
        ring->setStrokeEnd(0.7 - frame * 0.002);
        auto damage = compositor.renderDamaged(target, 1, 0);
        ASSERT_FALSE(damage.empty());
        EXPECT_LT(area(damage), 90.0 * 90) << "more than the ring's end and its shadow";
        ASSERT_TRUE(Compositor::renderTree(root, {300, 300}, 1, 0).qt() == target);
    }
}

// A shadow is kept reduced and enlarged onto the window only where a frame draws it, or whole
// once a frame draws much of it: through changes inside, moves and fades, every damaged frame
// matches a whole render, and the frames that change only the ring's end stay small.
TEST_F(CompositorDamageTest, AShadowEnlargedInPartsMatchesWholeRenders)
{
    auto root = Layer::make();
    root->setFrame({0, 0, 320, 260});
    auto backdrop = GradientLayer::make();
    backdrop->setFrame({0, 0, 320, 260});
    backdrop->setColors({Color::hex(0x1b1f3a), Color::hex(0x4a2c6d)});
    root->addSublayer(backdrop);
    auto card = Layer::make();
    card->setFrame({60, 40, 180, 160});
    card->setShadow(Color::black(), 0.5, 10, {0, 6});
    root->addSublayer(card);
    auto ring = ShapeLayer::make();
    ring->setFrame({40, 30, 100, 100});
    ring->setPath(Path::circle({50, 50}, 40));
    ring->setFillColor(Color::clear());
    ring->setStrokeColor(Color::hex(0x7cf2d0));
    ring->setLineWidth(10);
    ring->setStrokeEnd(0.8);
    card->addSublayer(ring);
    struct Step {
        const char* name;
        std::function<void()> change;
        double maxArea; // device pixels (scale 2)
    };
    const Step steps[] = {
        {"the end moves", [&] { ring->setStrokeEnd(0.78); }, 4 * 70 * 70},
        {"the card moves", [&] { card->setPosition({157, 133}); }, 4 * 320 * 260},
        {"the end moves again", [&] { ring->setStrokeEnd(0.75); }, 4 * 70 * 70},
        {"the card fades", [&] { card->setOpacity(0.6); }, 4 * 320 * 260},
        {"the end moves, faded", [&] { ring->setStrokeEnd(0.73); }, 4 * 70 * 70},
        {"the card moves a fraction", [&] { card->setPosition({160.25, 131.5}); }, 4 * 320 * 260},
        {"the end moves there", [&] { ring->setStrokeEnd(0.7); }, 4 * 70 * 70},
    };
    Compositor compositor;
    compositor.setRoot(root);
    QImage target = makeSurface(640, 520);
    compositor.renderDamaged(target, 2, 0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        auto damage = compositor.renderDamaged(target, 2, 0);
        EXPECT_LE(area(damage), step.maxArea);
        ASSERT_TRUE(Compositor::renderTree(root, {320, 260}, 2, 0).qt() == target);
    }
}

// A layer of one plain colour is not copied but left as a fill written only where nothing is
// drawn over it: whatever lies over it (translucent, turned, blended, a material, a producer
// frame, another plain colour), whole and damaged frames give exactly the pixels of the same
// colour drawn as a picture (a layer whose one odd pixel in a corner keeps it from being plain).
TEST_F(CompositorDamageTest, LayersOverAPlainColourMatchTheSameColourDrawnAsAPicture)
{
    const Color ground = Color::hex(0x2a3b4c);
    struct Case {
        const char* name;
        std::function<void(Layer& root)> build;
    };
    auto rect = [](Layer& root, Rect frame, Color color) {
        auto l = Layer::make();
        l->setFrame(frame);
        l->setBackgroundColor(color);
        root.addSublayer(l);
        return l;
    };
    const Case cases[] = {
        {"translucent over part", [&](Layer& root) { rect(root, {30, 20, 90, 60}, Color::rgb(1, 0.5, 0, 0.4)); }},
        {"turned", [&](Layer& root) { rect(root, {40, 30, 60, 40}, Color::rgb(0, 1, 0.5, 0.7))->setTransform(Transform3D::rotation(0.4, 0, 0, 1)); }},
        {"multiplied", [&](Layer& root) {
             auto l = rect(root, {20, 40, 120, 50}, Color::rgb(0.9, 0.3, 0.6));
             l->setCornerRadius(12);
             l->setBlendMode(BlendMode::Multiply);
         }},
        {"a material", [&](Layer& root) {
             rect(root, {70, 50, 30, 30}, Color::rgb(1, 1, 0));
             rect(root, {50, 30, 100, 80}, Color::clear())->setBackdrop(Material::ultraThin());
         }},
        {"a producer frame", [&](Layer& root) {
             QImage frame = makeSurface(40, 30);
             frame.fill(QColor(200, 30, 60));
             auto l = Layer::make();
             l->setFrame({60.5, 40, 40, 30});
             l->setContents(Image::frame(frame, FrameAlpha::Opaque));
             root.addSublayer(l);
             rect(root, {65, 45, 50, 20}, Color::rgb(0, 0, 1, 0.5));
         }},
        {"another plain colour, then translucent", [&](Layer& root) {
             rect(root, {20, 20, 80, 80}, Color::rgb(0.1, 0.8, 0.2));
             rect(root, {60, 60, 80, 50}, Color::rgb(1, 1, 1, 0.3));
         }},
        {"in a faded group", [&](Layer& root) {
             auto group = rect(root, {30, 30, 100, 70}, Color::clear());
             group->setOpacity(0.6);
             rect(*group, {10, 10, 50, 40}, Color::rgb(1, 0, 0));
             rect(*group, {40, 20, 50, 40}, Color::rgb(0, 0, 1, 0.5));
         }},
        {"clipped, reaching past the clip", [&](Layer& root) {
             auto clip = rect(root, {20, 15, 100, 70}, Color::clear());
             clip->setMasksToBounds(true);
             rect(*clip, {-10, 10, 60, 30}, Color::rgb(1, 0.8, 0, 0.6));
             rect(*clip, {70, 40, 50, 50}, Color::rgb(0.2, 0.4, 1));
             rect(*clip, {5, 50, 30, 10}, Color::rgb(1, 1, 1));
         }},
        {"rounded cards apart and overlapping", [&](Layer& root) {
             for (Rect frame : {Rect{10, 10, 60, 40}, Rect{90, 10, 60, 40}, Rect{40, 35, 70, 50}}) {
                 auto card = rect(root, frame, Color::rgb(0.95, 0.9, 0.8, frame.x == 40 ? 0.8 : 1));
                 card->setCornerRadius(9);
             }
         }},
        {"rows of chips", [&](Layer& root) {
             for (int i = 0; i < 12; ++i)
                 rect(root, {8.0 + (i % 4) * 37, 12.0 + (i / 4) * 33, 30, 24}, Color::rgb(0.1 * i, 0.5, 1 - 0.05 * i, i % 3 ? 1 : 0.5))
                     ->setCornerRadius(i % 2 ? 6 : 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = [&](bool plain) {
            auto root = Layer::make();
            root->setFrame({0, 0, 160, 120});
            auto under = Layer::make();
            under->setFrame({0, 0, 160, 120});
            under->setBackgroundColor(ground);
            if (!plain)
                under->setDraw([](Canvas& canvas) { canvas.fillRect({0, 0, 0.5, 0.5}, Color::rgb(1, 0, 1)); });
            root->addSublayer(under);
            c.build(*root);
            return root;
        };
        auto same = [](const QImage& a, const QImage& b) {
            // All but the odd corner pixel.
            for (int y = 0; y < a.height(); ++y)
                for (int x = y == 0 ? 1 : 0; x < a.width(); ++x)
                    if (a.pixel(x, y) != b.pixel(x, y))
                        return ::testing::AssertionFailure() << "differs at " << x << "," << y;
            return ::testing::AssertionSuccess();
        };
        LayerRef plain = tree(true), picture = tree(false);
        QImage expected = Compositor::renderTree(picture, {160, 120}, 2, 0).qt();
        EXPECT_TRUE(same(Compositor::renderTree(plain, {160, 120}, 2, 0).qt(), expected)) << "a whole frame";
        Compositor compositor;
        compositor.setRoot(plain);
        QImage target = makeSurface(320, 240);
        compositor.renderDamaged(target, 2, 0);
        // Every layer above the plain colour moves: the damage is drawn over it again.
        auto move = [](const LayerRef& root) {
            for (std::size_t i = 1; i < root->sublayers().size(); ++i) {
                Layer& l = *root->sublayers()[i];
                l.setPosition({l.position().x + 7, l.position().y + 3});
            }
        };
        move(plain);
        move(picture);
        compositor.renderDamaged(target, 2, 0);
        EXPECT_TRUE(same(target, Compositor::renderTree(picture, {160, 120}, 2, 0).qt())) << "a damaged frame";
    }
}

// Small contents redrawn over the image the last frame showed are compared with it, so a
// countdown's tick damages the digits that changed, not the whole text. Through changes of the
// text, of its colour alone, with a move, and with renders by another compositor between frames
// (which redraw the same cached contents), every frame matches a whole render.
TEST_F(CompositorDamageTest, RedrawnContentsDamageOnlyThePixelsThatDiffer)
{
    auto root = Layer::make();
    root->setFrame({0, 0, 200, 100});
    auto backdrop = GradientLayer::make();
    backdrop->setFrame({0, 0, 200, 100});
    backdrop->setColors({Color::hex(0x1b1f3a), Color::hex(0x0e6b73)});
    root->addSublayer(backdrop);
    auto text = TextLayer::make();
    whiteText(*text, {20, 20, 160, 60}, Font::system(40).withMonospacedDigits());
    text->setText("4:59");
    root->addSublayer(text);
    struct Step {
        const char* name;
        std::function<void()> change;
        bool offscreenBetween; // another compositor renders the tree after the change
        double maxArea; // device pixels (scale 2)
    };
    const Step steps[] = {
        {"the last digit", [&] { text->setText("4:58"); }, false, 4 * 160 * 60 / 2},
        {"nothing", [] {}, false, 0},
        {"the last digit, rendered elsewhere first", [&] { text->setText("4:57"); }, true, 4 * 160 * 60 / 2},
        // Compared with the image drawn elsewhere, only the last digit differs; the window showed
        // another text.
        {"twice, rendered elsewhere between", [&] {
             text->setText("0:00");
             Compositor::renderTree(root, {200, 100}, 2, 0);
             text->setText("0:01");
         }, false, 4 * 200 * 100},
        {"a background only", [&] { text->setBackgroundColor(Color::white(1, 0.2)); }, false, 4 * 200 * 100},
        {"the digits and the place", [&] {
             text->setText("3:00");
             text->setPosition({text->position().x + 5, text->position().y});
         }, false, 4 * 200 * 100},
    };
    Compositor compositor;
    compositor.setRoot(root);
    QImage target = makeSurface(400, 200);
    compositor.renderDamaged(target, 2, 0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        if (step.offscreenBetween)
            Compositor::renderTree(root, {200, 100}, 2, 0);
        auto damage = compositor.renderDamaged(target, 2, 0);
        EXPECT_LE(area(damage), step.maxArea);
        ASSERT_TRUE(Compositor::renderTree(root, {200, 100}, 2, 0).qt() == target);
    }
}

// A group image is cleared as it is drawn (the pixels its first images land on are written once):
// whatever memory it is given, what it draws is the same. Two renders over memory left full of two
// different patterns give the same pixels, for groups of every kind.
TEST_F(CompositorDamageTest, GroupImagesDrawTheSameOverWhateverMemoryTheyAreGiven)
{
    auto tree = [] {
        auto root = Layer::make();
        root->setFrame({0, 0, 240, 180});
        root->setBackgroundColor(Color::hex(0x203040));
        auto rect = [](Layer& parent, Rect frame, Color color) {
            auto l = Layer::make();
            l->setFrame(frame);
            l->setBackgroundColor(color);
            parent.addSublayer(l);
            return l;
        };
        auto faded = rect(*root, {10, 10, 100, 70}, Color::clear());
        faded->setOpacity(0.7);
        rect(*faded, {5, 5, 50, 40}, Color::rgb(1, 0, 0));
        rect(*faded, {30, 20, 60, 40}, Color::rgb(0, 0, 1, 0.5));
        auto turned = rect(*root, {130, 10, 100, 70}, Color::clear());
        turned->setShadow(Color::black(), 0.5, 4, {0, 2});
        rect(*turned, {20, 15, 50, 30}, Color::rgb(0, 1, 0, 0.8))->setTransform(Transform3D::rotation(0.3, 0, 0, 1));
        auto clipped = rect(*root, {10, 95, 100, 75}, Color::white(1, 0.1));
        clipped->setCornerRadius(16);
        clipped->setMasksToBounds(true);
        auto inner = rect(*clipped, {20, 10, 60, 50}, Color::clear());
        inner->setBlurRadius(3);
        rect(*inner, {10, 10, 30, 20}, Color::rgb(1, 1, 0));
        QImage frame = makeSurface(30, 20);
        frame.fill(QColor(40, 200, 90, 160).rgba());
        auto framed = Layer::make();
        framed->setFrame({60, 40, 30, 20});
        framed->setContents(Image::frame(frame, FrameAlpha::Translucent));
        clipped->addSublayer(framed);
        auto glass = rect(*root, {130, 95, 100, 75}, Color::clear());
        glass->setShadow(Color::black(), 0.3, 6, {0, 3});
        rect(*glass, {0, 0, 100, 75}, Color::clear())->setBackdrop(Material::thin());
        rect(*glass, {10, 10, 40, 20}, Color::rgb(1, 0.5, 0, 0.6));
        return root;
    };
    // Buffers of many sizes filled with a pattern and given back, so the next images take them.
    auto leave = [](std::uint32_t pattern) {
        std::vector<QImage> images;
        for (int w = 8; w <= 520; w += 16)
            for (int h : {16, 60, 150, 400}) {
                QImage image = SurfacePool::take(w, h);
                image.fill(pattern);
                images.push_back(image);
            }
    };
    leave(0xff00ff00u);
    QImage first = Compositor::renderTree(tree(), {240, 180}, 2, 0).qt();
    leave(0x80ff00ffu);
    QImage second = Compositor::renderTree(tree(), {240, 180}, 2, 0).qt();
    ASSERT_TRUE(first == second);
    // What is drawn through QPainter or the producer frames' resampler into a group shows.
    for (QPoint greenish : {QPoint(350, 80), QPoint(170, 290)}) {
        QRgb px = first.pixel(greenish);
        EXPECT_GT(qGreen(px), qRed(px) + 60) << greenish.x() << "," << greenish.y();
    }
}

namespace {

// A scroll view over a plain backdrop: a clipping layer whose sublayer transform scrolls a column
// of rounded, bordered cards with text (one faded as a group, one shadowed), a badge drawn over
// the window beside it and a tile beneath it, both away from the view to begin with.
struct ScrollScene {
    static constexpr Size size{300, 240};
    LayerRef root = Layer::make();
    LayerRef tile = Layer::make();
    LayerRef view = Layer::make();
    LayerRef content = Layer::make();
    std::vector<LayerRef> cards;
    LayerRef badge = Layer::make();

    ScrollScene()
    {
        root->setFrame({0, 0, size.width, size.height});
        auto backdrop = Layer::make();
        backdrop->setFrame({0, 0, size.width, size.height});
        backdrop->setBackgroundColor(Color::hex(0x202830));
        root->addSublayer(backdrop);
        tile->setFrame({240, 150, 40, 40});
        tile->setCornerRadius(8);
        tile->setBackgroundColor(Color::rgb(0.2, 0.6, 1));
        root->addSublayer(tile);
        view->setFrame({20, 30, 200, 180});
        view->setMasksToBounds(true);
        root->addSublayer(view);
        content->setFrame({0, 0, 200, 820});
        view->addSublayer(content);
        for (int i = 0; i < 12; ++i)
            addCard(i);
        cards[3]->setOpacity(0.6);
        cards[4]->setShadow(Color::black(), 0.5, 6, {0, 3});
        badge->setFrame({240, 40, 40, 40});
        badge->setCornerRadius(20);
        badge->setBackgroundColor(Color::rgb(1, 0.5, 0));
        root->addSublayer(badge);
    }
    void addCard(int i)
    {
        auto card = Layer::make();
        card->setFrame({10 + (i % 2) * 95.0, 10 + (i / 2) * 130.0 + (i % 2) * 35.5, 85, 100});
        card->setCornerRadius(10);
        card->setBackgroundColor(Color::rgb(0.3 + 0.05 * i, 0.4, 0.5));
        card->setBorder(1, Color::white(1, 0.3));
        auto text = TextLayer::make();
        whiteText(*text, {8, 8, 70, 40}, Font::system(13));
        text->setText("Card " + std::to_string(i) + " with words");
        card->addSublayer(text);
        content->addSublayer(card);
        cards.push_back(card);
    }
    void scrollTo(double y, double x = 0) { view->setSublayerTransform(Transform3D::translation(-x, -y)); }
};

} // namespace

// Scrolled frames shift the pixels the view showed and draw what comes in: at every offset
// (half and fractional points too, sideways and diagonally too), at both scales, with cards
// changing, coming and going while it scrolls, and with layers beside it moved over and under it,
// each frame matches a whole render pixel for pixel. A scroll by whole device pixels draws little
// more than the strips that come into view.
TEST_F(CompositorDamageTest, ScrolledFramesMatchWholeRendersAtEveryOffset)
{
    struct Step {
        const char* name;
        double offset;
        std::function<void(ScrollScene&)> change;
        bool shifts; // by whole device pixels, draws no more than the strip coming in and the change
        double across = 0; // scrolled sideways too
    };
    const std::vector<Step> steps = {
        {"down 30", 30, {}, true},
        {"down 30 more", 60, {}, true},
        {"up 25", 35, {}, true},
        {"to a half point", 35.5, {}, false},
        {"on 30 from the half point", 65.5, {}, true},
        {"a card recoloured while it scrolls", 95.5,
         [](ScrollScene& s) { s.cards[2]->setBackgroundColor(Color::rgb(0.9, 0.2, 0.3)); }, true},
        {"the faded card's text changed while it scrolls", 125.5,
         [](ScrollScene& s) { static_cast<TextLayer&>(*s.cards[3]->sublayers()[0]).setText("Changed"); }, true},
        {"a card added while it scrolls", 155.5, [](ScrollScene& s) { s.addCard(12); }, true},
        {"a card removed while it scrolls", 185.5, [](ScrollScene& s) { s.cards[5]->removeFromSuperlayer(); }, true},
        {"by a fraction", 185.8, {}, false},
        {"still", 185.8, {}, true},
        {"sideways", 185.8, {}, true, 12},
        {"diagonally", 195.8, {}, true, 4},
        {"diagonally back", 185.8, {}, true, 0},
        {"back to the top", 0, {}, true},
        {"the badge moved over the view", 0, [](ScrollScene& s) { s.badge->setPosition({200, 100}); }, true},
        {"scrolled under the badge", 40, {}, false},
        {"the badge moved away again", 70, [](ScrollScene& s) { s.badge->setPosition({260, 60}); }, true},
        {"the tile moved under the view", 100, [](ScrollScene& s) { s.tile->setPosition({120, 120}); }, true},
        {"scrolled over the tile", 130, {}, false},
        {"the view's own background", 160, [](ScrollScene& s) { s.view->setBackgroundColor(Color::hex(0x101418)); },
         true},
        {"scrolled over its own background", 190, {}, false},
    };
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        ScrollScene scene;
        Compositor compositor;
        compositor.setRoot(scene.root);
        QImage target = makeSurface(int(ScrollScene::size.width * scale), int(ScrollScene::size.height * scale));
        compositor.renderDamaged(target, scale, 0);
        double offset = 0, across = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            if (step.change)
                step.change(scene);
            double moved = std::fabs(step.offset - offset), movedAcross = std::fabs(step.across - across);
            offset = step.offset;
            across = step.across;
            scene.scrollTo(offset, step.across);
            auto before = compositor.counters().damagedPixels;
            compositor.renderDamaged(target, scale, 0);
            ASSERT_TRUE(Compositor::renderTree(scene.root, ScrollScene::size, scale, 0).qt() == target)
                << "the scrolled frame differs from a whole render";
            double drawn = double(compositor.counters().damagedPixels - before) / (scale * scale);
            // A whole-pixel scroll draws the strip coming in and what changed (a card, twice the
            // badge). The backdrop is large enough to stay an unfilled plain colour.
            bool whole = std::fabs(moved * scale - std::round(moved * scale)) < 1e-9;
            if (step.shifts && whole)
                EXPECT_LE(drawn, 200 * (moved + 4) + (movedAcross > 0 ? 180 * (movedAcross + 4) : 0) +
                                     (step.change ? 2 * 130 * 130 : 0))
                    << "the view was drawn again, not shifted";
        }
    }
}

namespace {

// A clipping view over a plain backdrop holding a column of rows with text (one faded as a group,
// one shadowed), placed one by one as a list places them; a badge across a gap from the view, and
// a tile in that gap.
struct RowsScene {
    static constexpr Size size{360, 260};
    LayerRef root = Layer::make();
    LayerRef tile = Layer::make();
    LayerRef view = Layer::make();
    std::vector<LayerRef> rows;
    LayerRef badge = Layer::make();

    RowsScene()
    {
        root->setFrame({0, 0, size.width, size.height});
        auto backdrop = Layer::make();
        backdrop->setFrame({0, 0, size.width, size.height});
        backdrop->setBackgroundColor(Color::hex(0x202830));
        root->addSublayer(backdrop);
        tile->setFrame({240, 150, 40, 40});
        tile->setBackgroundColor(Color::rgb(0.2, 0.6, 1));
        root->addSublayer(tile);
        view->setFrame({20, 20, 200, 200});
        view->setMasksToBounds(true);
        root->addSublayer(view);
        for (int i = 0; i < 12; ++i) {
            auto row = Layer::make();
            row->setFrame({0, i * 32.0, 200, 30});
            row->setCornerRadius(6);
            row->setBackgroundColor(Color::rgb(0.25 + 0.05 * i, 0.35, 0.45));
            auto text = TextLayer::make();
            whiteText(*text, {8, 6, 180, 20}, Font::system(13));
            text->setText("Row " + std::to_string(i) + " with a few words");
            row->addSublayer(text);
            view->addSublayer(row);
            rows.push_back(row);
        }
        rows[3]->setOpacity(0.6);
        rows[5]->setShadow(Color::black(), 0.5, 4, {0, 2});
        badge->setFrame({300, 30, 40, 40});
        badge->setCornerRadius(20);
        badge->setBackgroundColor(Color::rgb(1, 0.5, 0));
        root->addSublayer(badge);
    }
    void move(const LayerRef& l, double dy) { l->setPosition({l->position().x, l->position().y + dy}); }
    void moveRows(std::size_t from, std::size_t to, double dy)
    {
        for (std::size_t i = from; i < to; ++i)
            move(rows[i], dy);
    }
};

} // namespace

// Layers moved together by whole device pixels outside any scroll (the rows below one that
// shrank) shift the pixels they showed: at both scales each frame matches a whole render pixel
// for pixel, also where the move uncovers or hides pixels at the edge of a clip, and one that
// shifts draws little more than what changed and the strip the move uncovers.
TEST_F(CompositorDamageTest, LayersMovedTogetherShiftTheirPixelsAndMatchWholeRenders)
{
    struct Step {
        const char* name;
        std::function<void(RowsScene&)> change;
        double moved; // points, to tell a move by whole device pixels
        double maxDrawn; // points drawn when it moves by whole device pixels; 0: no bound
    };
    const std::vector<Step> steps = {
        {"a row shrinks and the rows below move up",
         [](RowsScene& s) {
             s.rows[1]->setBounds({0, 0, 200, 20});
             s.moveRows(2, 12, -10);
         },
         10, 202 * (2 * 32 + 10) + 1000},
        {"it grows back and they move down",
         [](RowsScene& s) {
             s.rows[1]->setBounds({0, 0, 200, 30});
             s.moveRows(2, 12, 10);
         },
         10, 202 * (2 * 32 + 10) + 1000},
        {"they move up half a point", [](RowsScene& s) { s.moveRows(2, 12, -0.5); }, 0.5, 202 * 2 + 1000},
        {"and back", [](RowsScene& s) { s.moveRows(2, 12, 0.5); }, 0.5, 202 * 2 + 1000},
        {"the tile goes aside", [](RowsScene& s) { s.tile->setPosition({8, 250}); }, 0, 0},
        // Row 0 leaves through the view's top while the badge beside it keeps the box open above.
        {"every row and the badge move up together",
         [](RowsScene& s) {
             s.moveRows(0, 12, -12);
             s.move(s.badge, -12);
         },
         12, 202 * 16 + 42 * 16 + 202 * 14 + 2000},
        {"the tile comes back between them", [](RowsScene& s) { s.tile->setPosition({260, 150}); }, 0, 0},
        // Two columns apart, each shifted on its own: the tile between them stays and is not drawn.
        {"the rows and the badge move down together past the tile",
         [](RowsScene& s) {
             s.moveRows(0, 12, 12);
             s.move(s.badge, 12);
         },
         12, 202 * 16 + 42 * 16 + 202 * 14 + 2000},
        {"the tile comes beneath the rows", [](RowsScene& s) { s.tile->setPosition({150, 120}); }, 0, 0},
        {"the rows move over the tile", [](RowsScene& s) { s.moveRows(0, 12, 7); }, 0, 0},
        {"two runs move apart",
         [](RowsScene& s) {
             s.moveRows(0, 4, -3);
             s.moveRows(8, 12, 5);
         },
         0, 0},
    };
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        RowsScene scene;
        Compositor compositor;
        compositor.setRoot(scene.root);
        QImage target = makeSurface(int(RowsScene::size.width * scale), int(RowsScene::size.height * scale));
        compositor.renderDamaged(target, scale, 0);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.change(scene);
            auto before = compositor.counters().damagedPixels;
            compositor.renderDamaged(target, scale, 0);
            ASSERT_TRUE(Compositor::renderTree(scene.root, RowsScene::size, scale, 0).qt() == target)
                << "the frame differs from a whole render";
            double drawn = double(compositor.counters().damagedPixels - before) / (scale * scale);
            bool whole = std::fabs(step.moved * scale - std::round(step.moved * scale)) < 1e-9;
            if (step.maxDrawn > 0 && whole)
                EXPECT_LE(drawn, step.maxDrawn) << "the rows were drawn again, not shifted";
        }
    }
}

// A row of cards beside a ticking label: every frame the label changes, so the cards are met
// again each frame and those given what they were given last frame are carried whole. Changes
// that leave a card's own version alone (a move, a fade handed between a card and its holder, a
// new drawing order, a scroll there and back) still draw as a whole render does.
TEST_F(CompositorDamageTest, SiblingsOfAChangeCarriedWholeMatchWholeRenders)
{
    LayerRef root = Layer::make();
    root->setFrame({0, 0, 300, 200});
    root->setBackgroundColor(Color::white(0.1));
    auto tick = TextLayer::make();
    whiteText(*tick, {10, 170, 100, 24}, Font::system(14));
    root->addSublayer(tick);
    LayerRef holder = Layer::make();
    holder->setFrame({0, 0, 300, 160});
    holder->setMasksToBounds(true);
    root->addSublayer(holder);
    std::vector<LayerRef> cards;
    for (int i = 0; i < 4; ++i) {
        LayerRef card = Layer::make();
        card->setFrame({10.0 + 70 * i, 20, 60, 100});
        card->setBackgroundColor(Color::rgb(0.2 * i, 0.5, 1 - 0.2 * i));
        LayerRef inner = Layer::make();
        inner->setFrame({10, 10, 40, 40});
        inner->setBackgroundColor(Color::white(1, 0.5));
        LayerRef dot = Layer::make();
        dot->setFrame({25, 25, 20, 20});
        dot->setBackgroundColor(Color::rgb(1, 0.3, 0));
        inner->addSublayer(dot);
        card->addSublayer(inner);
        holder->addSublayer(card);
        cards.push_back(card);
    }
    LayerRef spare = Layer::make();
    Compositor compositor;
    compositor.setRoot(root);
    QImage target = makeSurface(300, 200);
    compositor.renderDamaged(target, 1, 0);
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"only the label", [] {}},
        {"only the label again", [] {}},
        {"a card moved", [&] { cards[1]->setPosition({120, 90}); }},
        {"a card's inner layer moved", [&] { cards[2]->sublayers()[0]->setPosition({40, 60}); }},
        {"a fade handed from the holder to a card", [&] { holder->setOpacity(0.5); }},
        {"the fade taken back",
         [&] {
             holder->setOpacity(1);
             cards[0]->setOpacity(0.5);
         }},
        {"two cards swap their drawing order", [&] { cards[3]->setZPosition(-1); }},
        {"the cards scrolled", [&] { holder->setSublayerTransform(Transform3D::translation(0, -30)); }},
        {"the cards scrolled back", [&] { holder->setSublayerTransform(Transform3D::identity()); }},
        {"a dot recoloured", [&] { cards[2]->sublayers()[0]->sublayers()[0]->setBackgroundColor(Color::rgb(0, 1, 0)); }},
        // Moved whole, its records are carried along; met again where it first lay, a dot must not
        // be taken for one that stayed.
        {"the holder moved", [&] { holder->setPosition({150 + 20, 80}); }},
        {"only the label with the holder moved", [] {}},
        {"the holder moved back and a layer added beside a dot",
         [&] {
             holder->setPosition({150, 80});
             spare->setFrame({2, 2, 6, 6});
             spare->setBackgroundColor(Color::white());
             cards[3]->sublayers()[0]->addSublayer(spare);
         }},
        {"that dot removed", [&] { cards[3]->sublayers()[0]->sublayers()[0]->removeFromSuperlayer(); }},
        {"only the label at the end", [] {}},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        tick->setText(std::to_string(++n));
        compositor.renderDamaged(target, 1, 0);
        ASSERT_TRUE(Compositor::renderTree(root, {300, 200}, 1, 0).qt() == target)
            << "the damaged frame differs from a whole render";
    }
}

// A page faded over sublayers that slide (its sublayer translation animated) keeps one image of
// them: no group is drawn afresh after the first frame, each frame matches a whole render (at a
// whole-pixel offset also a render of the page standing there), and the frame after the slide
// draws the page as a whole render does, though the slide ended between pixels.
TEST_F(CompositorDamageTest, SlidingSublayersOfAFadedPageKeepOneImage)
{
    auto sceneWithPage = [](double shift) {
        auto scene = std::make_shared<DamageScene>();
        LayerRef page = Layer::make();
        page->setFrame({0, 0, 400, 300});
        page->setMasksToBounds(true);
        page->setOpacity(0.6);
        page->setSublayerTransform(Transform3D::translation(shift, 0));
        auto label = TextLayer::make();
        whiteText(*label, {40.5, 100, 120, 30}, Font::system(18));
        label->setText("Settings");
        page->addSublayer(label);
        LayerRef chip = Layer::make();
        chip->setFrame({150, 104, 60, 24});
        chip->setCornerRadius(12);
        chip->setBackgroundColor(Color::rgb(0.2, 0.6, 1));
        page->addSublayer(chip);
        scene->root->addSublayer(page);
        return std::pair{scene, page};
    };
    auto [scene, page] = sceneWithPage(0);
    Compositor compositor;
    compositor.setRoot(scene->root);
    QImage target = makeSurface(400, 300);
    double start = mediaTime();
    compositor.renderDamaged(target, 1, start);
    page->addAnimation(Animation::basic("sublayerTransform.translation.x", 0.0, 40.0, 1.0, TimingFunction::linear()),
                       "slide");
    compositor.renderDamaged(target, 1, start + 0.1);
    const auto groupsAfterFirst = compositor.counters().groupsDrawn;
    for (double f : {0.2, 0.33, 0.5, 0.77}) {
        SCOPED_TRACE(f);
        auto damage = compositor.renderDamaged(target, 1, start + f);
        EXPECT_TRUE(covers(damage, {150 + 40 * f, 104, 60, 24}));
        ASSERT_TRUE(Compositor::renderTree(scene->root, {400, 300}, 1, start + f).qt() == target);
        if (f == 0.5) {
            auto [standing, unused] = sceneWithPage(20);
            ASSERT_TRUE(Compositor::renderTree(standing->root, {400, 300}, 1, start + f).qt() == target);
        }
    }
    EXPECT_EQ(compositor.counters().groupsDrawn, groupsAfterFirst);
    // A slide that ends between pixels, its last frame where it rests.
    loop.advance(std::chrono::seconds(2));
    double later = mediaTime();
    compositor.renderDamaged(target, 1, later);
    page->setSublayerTransform(Transform3D::translation(20.5, 0));
    page->addAnimation(Animation::basic("sublayerTransform.translation.x", 20.5, 20.5, 0.5, TimingFunction::linear()),
                       "slide");
    compositor.renderDamaged(target, 1, later + 0.49);
    compositor.renderDamaged(target, 1, later + 1);
    auto [rested, unused] = sceneWithPage(20.5);
    ASSERT_TRUE(Compositor::renderTree(rested->root, {400, 300}, 1, later + 1).qt() == target);
    EXPECT_TRUE(compositor.renderDamaged(target, 1, later + 2).empty());
}
