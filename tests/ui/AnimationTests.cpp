/*
 * Checks how layers animate: what a layer presents at a given time while its model holds the set
 * value, how a transaction turns property changes into animations, and when completions run. Most
 * tests note a start time t0 and ask for presentation values at t0 plus an offset, so time need
 * not pass for them. The virtual loop is advanced only where a second change comes later or a
 * completion waits for the end. The last tests cover what is tracked beside the values: whether a
 * subtree animates, and the content and subtree versions.
 */
#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/ShapeLayer.h"
#include "ui/Transaction.h"

#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace ovra;

namespace {

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }

    double now() const { return mediaTime(); }
    // The property must present a double: std::get throws if the value holds another type.
    double opacityAt(const Layer& l, double t) const { return std::get<double>(*l.presentationValue("opacity", t)); }

    VirtualLoop loop;
};

} // namespace

TEST_F(AnimationTest, BasicAnimationPresentsInterpolatedValuesWhileTheModelStays)
{
    auto layer = Layer::make();
    double t0 = now();
    layer->addAnimation(Animation::basic("opacity", 0.0, 1.0, 2.0, TimingFunction::linear()));
    // With no animated transaction open this changes the model alone, and the animation added
    // above keeps deciding what is shown. Both 0.5 and 2.5 expect 0.25, for different reasons: at
    // 0.5 it is a quarter of the way from 0 to 1, at 2.5 the two seconds are over and the model
    // shows.
    layer->setOpacity(0.25);
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.25);
    struct Case {
        double at, expected;
    };
    for (const auto& c : {Case{0, 0}, Case{0.5, 0.25}, Case{1, 0.5}, Case{1.5, 0.75}, Case{2.5, 0.25}})
        EXPECT_NEAR(opacityAt(*layer, t0 + c.at), c.expected, 1e-9) << "at " << c.at;
}

TEST_F(AnimationTest, BeginTimesAndFillModes)
{
    struct Case {
        const char* name;
        FillMode fill;
        bool removed;
        double before, after; // values shown before the start and after the end
    };
    // The layer's opacity is left at its default of 1, so a 1 in these columns means that the
    // model shows through, while 0.2 and 0.8 are the animation's own ends.
    const Case cases[] = {
        {"removed", FillMode::Removed, true, 1, 1},
        {"backwards shows from before the start", FillMode::Backwards, true, 0.2, 1},
        {"forwards holds the end", FillMode::Forwards, false, 1, 0.8},
        {"both", FillMode::Both, false, 0.2, 0.8},
    };
    for (const auto& c : cases) {
        auto layer = Layer::make();
        double t0 = now();
        // Runs from t0 + 1 to t0 + 2, so the three times asked for below fall before it, in its
        // middle (0.2 + 0.6 * 0.5 = 0.5) and after it.
        layer->addAnimation(Animation::basic("opacity", 0.2, 0.8, 1.0, TimingFunction::linear())
                                .beginTime(t0 + 1)
                                .fill(c.fill)
                                .removedOnCompletion(c.removed));
        EXPECT_NEAR(opacityAt(*layer, t0 + 0.5), c.before, 1e-9) << c.name;
        EXPECT_NEAR(opacityAt(*layer, t0 + 1.5), 0.5, 1e-9) << c.name;
        EXPECT_NEAR(opacityAt(*layer, t0 + 3), c.after, 1e-9) << c.name;
        // Retiring a second after the end drops only the animations marked as removed on
        // completion. The other two stay on the layer, which is what lets them go on holding 0.8.
        layer->retireAnimations(t0 + 3);
        EXPECT_EQ(layer->hasAnimations(), !c.removed) << c.name;
    }
}

TEST_F(AnimationTest, AdditiveRepeatingAndKeyframes)
{
    auto layer = Layer::make();
    layer->setPosition({100, 0});
    double t0 = now();
    // An additive animation is an offset to the model: half-way it gives 5, shown on top of 100.
    layer->addAnimation(Animation::basic("position.x", 0.0, 10.0, 1.0, TimingFunction::linear()).additive());
    EXPECT_NEAR(std::get<double>(*layer->presentationValue("position.x", t0 + 0.5)), 105, 1e-9);

    auto pulse = Layer::make();
    // One cycle is a second out and a second back. So 1.25 is a quarter into the way back, 2.25 a
    // quarter into the second cycle, and 6.5 lies past three cycles of two seconds.
    pulse->addAnimation(Animation::basic("opacity", 0.0, 1.0, 1.0, TimingFunction::linear()).repeatCount(3).autoreverses());
    EXPECT_NEAR(opacityAt(*pulse, t0 + 0.25), 0.25, 1e-9);
    EXPECT_NEAR(opacityAt(*pulse, t0 + 1.25), 0.75, 1e-9); // on the way back
    EXPECT_NEAR(opacityAt(*pulse, t0 + 2.25), 0.25, 1e-9);
    EXPECT_NEAR(opacityAt(*pulse, t0 + 6.5), 1, 1e-9); // ended: the model

    auto keyed = Layer::make();
    // Key times are fractions of the four seconds, so the values are reached at 0, 1 and 4
    // seconds. At 2.5 the last stretch is half done, midway between 1 and 0.5, hence 0.75.
    keyed->addAnimation(Animation::keyframes("opacity", {0.0, 1.0, 0.5}, {0, 0.25, 1}, 4));
    EXPECT_NEAR(opacityAt(*keyed, t0 + 0.5), 0.5, 1e-9);
    EXPECT_NEAR(opacityAt(*keyed, t0 + 1), 1, 1e-9);
    EXPECT_NEAR(opacityAt(*keyed, t0 + 2.5), 0.75, 1e-9);
}

TEST_F(AnimationTest, SpringAnimationLastsItsSettlingTimeAndOvershootsPastTheTarget)
{
    auto layer = Layer::make();
    Spring spring = Spring::withDuration(0.5, 0.4);
    double t0 = now();
    layer->addAnimation(Animation::spring("position.x", spring, 0.0, 100.0));
    // The animation was added without a key of its own, so it is looked up through the layer's
    // list of keys.
    EXPECT_NEAR(layer->animation(layer->animationKeys().front())->duration(), spring.settlingDuration(), 1e-9);
    double peak = 0;
    // Takes 61 samples over the first second. The peak is the highest sample, not the exact
    // maximum, so the checks below use bounds rather than a value.
    for (int i = 0; i <= 60; ++i)
        peak = std::max(peak, std::get<double>(*layer->presentationValue("position.x", t0 + i / 60.0)));
    EXPECT_GT(peak, 100.5); // past the target, not short of it
    EXPECT_LT(peak, 150);
}

TEST_F(AnimationTest, AnimatedTransactionStartsFromTheValueOnScreen)
{
    auto layer = Layer::make();
    double t0 = now();
    {
        Transaction::Scope tx;
        Transaction::setAnimationDuration(1);
        Transaction::setTimingFunction(TimingFunction::linear());
        // The layer starts at the default opacity of 1, so this fades from 1 to 0.
        layer->setOpacity(0);
    }
    EXPECT_DOUBLE_EQ(layer->opacity(), 0);
    EXPECT_NEAR(opacityAt(*layer, t0 + 0.5), 0.5, 1e-9);

    // Half-way, a new change takes over from what is on screen (0.5), not from the old model.
    loop.advance(std::chrono::milliseconds(500));
    {
        Transaction::Scope tx;
        Transaction::setAnimationDuration(1);
        Transaction::setTimingFunction(TimingFunction::linear());
        layer->setOpacity(1);
    }
    EXPECT_NEAR(opacityAt(*layer, t0 + 0.5), 0.5, 1e-9);
    // The second fade starts at t0 + 0.5 from 0.5, and half a second into it shows 0.5 + 0.5 * 0.5
    // = 0.75. Starting from the old model, 0, it would show 0.5.
    EXPECT_NEAR(opacityAt(*layer, t0 + 1.0), 0.75, 1e-9);

    // Without an animated transaction, changes are immediate.
    auto still = Layer::make();
    still->setOpacity(0.3);
    EXPECT_FALSE(still->hasAnimations());
    {
        Transaction::Scope tx;
        Transaction::setAnimationDuration(1);
        // Disabled actions win over the duration set just before: the change below adds no
        // animation.
        Transaction::setDisableActions(true);
        still->setOpacity(0.6);
    }
    EXPECT_FALSE(still->hasAnimations());
}

TEST_F(AnimationTest, CompletionRunsLaterOnceTheAnimationsEnd)
{
    auto root = Layer::make();
    FrameClock clock(FrameClock::Mode::Manual);
    Compositor compositor(&clock);
    compositor.setRoot(root);
    // The image itself is thrown away. What matters is that a frame visits the tree at time t, and
    // with a manual clock that happens only when the test calls pump().
    clock.setFrameHandler([&](double t) { compositor.renderImage({4, 4}, 1, t); });

    int done = 0;
    {
        Transaction::Scope tx;
        Transaction::setAnimationDuration(0.5);
        Transaction::setCompletion([&] { ++done; });
        root->setOpacity(0.5);
    }
    loop.runUntilIdle();
    EXPECT_EQ(done, 0) << "completed before the animation ended";
    // Takes the time past the half second of the animation, but draws no frame yet.
    loop.advance(std::chrono::milliseconds(600));
    clock.pump();
    EXPECT_EQ(done, 0) << "completion must not run inside the frame";
    loop.runUntilIdle();
    EXPECT_EQ(done, 1);

    // A transaction with nothing to animate still completes, but never synchronously.
    {
        Transaction::Scope tx;
        Transaction::setCompletion([&] { ++done; });
    }
    EXPECT_EQ(done, 1);
    loop.runUntilIdle();
    EXPECT_EQ(done, 2);
}

TEST_F(AnimationTest, RemovingAnAnimationCompletesItsTransaction)
{
    auto layer = Layer::make();
    int done = 0;
    {
        Transaction::Scope tx;
        Transaction::setAnimationDuration(10);
        Transaction::setCompletion([&] { ++done; });
        layer->setPosition({10, 10});
    }
    // The loop's time is not advanced in this test, so the ten seconds cannot run out and the
    // completion can only come from the removal.
    layer->removeAllAnimations();
    loop.runUntilIdle();
    EXPECT_EQ(done, 1);
}

// Gradient locations and a mask's path animate element by element; mismatched ends jump.
TEST_F(AnimationTest, ArraysAndPathsAnimateElementByElement)
{
    auto gradient = GradientLayer::make();
    gradient->setColors({Color::black(), Color::white(), Color::black()}, {0, 0.1, 0.2});
    double t0 = now();
    gradient->addAnimation(Animation::basic("locations", std::vector<double>{0, 0.1, 0.2},
                                            std::vector<double>{0.8, 0.9, 1.0}, 2, TimingFunction::linear()));
    // Half-way through the two seconds each location has moved half its own distance: 0 to 0.8
    // gives 0.4, and 0.2 to 1.0 gives 0.6.
    auto mid = std::get<std::vector<double>>(*gradient->presentationValue("locations", t0 + 1));
    ASSERT_EQ(mid.size(), 3u);
    EXPECT_NEAR(mid[0], 0.4, 1e-9);
    EXPECT_NEAR(mid[2], 0.6, 1e-9);
    gradient->addAnimation(Animation::basic("locations", std::vector<double>{0, 1}, std::vector<double>{0.2, 0.5, 1},
                                            2, TimingFunction::linear()), "other");
    EXPECT_EQ(std::get<std::vector<double>>(*gradient->presentationValue("locations", t0 + 1)).size(), 3u)
        << "ends of different lengths show the end value";

    auto mask = ShapeLayer::make();
    Path small = Path::rect({0, 0, 10, 10}), large = Path::rect({0, 0, 30, 50});
    mask->setPath(small);
    {
        Transaction::Scope tx;
        Transaction::setAnimationDuration(2);
        Transaction::setTimingFunction(TimingFunction::linear());
        mask->setPath(large);
    }
    EXPECT_EQ(mask->path(), large) << "the model changes at once";
    // Half-way the box has the mean of both sizes: (10 + 30) / 2 = 20 wide and (10 + 50) / 2 = 30
    // high.
    Rect box = std::get<Path>(*mask->presentationValue("path", t0 + 1)).boundingRect();
    EXPECT_NEAR(box.width, 20, 1e-6);
    EXPECT_NEAR(box.height, 30, 1e-6);
    EXPECT_EQ(std::get<Path>(*mask->presentationValue("path", t0 + 3)), large);
    // A path of other elements (an ellipse is made of curves) replaces the outline at once.
    EXPECT_FALSE(small.interpolated(Path::ellipse({0, 0, 10, 10}), 0.5).has_value());
}

// The answer is remembered between frames: after each change to the animations or the tree
// (masks moved away included), every layer must still agree with a walk of its subtree.
TEST_F(AnimationTest, SubtreeAnimatingFollowsAnimationsAndTreeChanges)
{
    auto root = Layer::make(), a = Layer::make(), b = Layer::make(), c = Layer::make();
    auto mask = Layer::make(), inMask = Layer::make();
    root->addSublayer(a);
    root->addSublayer(c);
    a->addSublayer(b);
    mask->addSublayer(inMask);
    a->setMask(mask);
    // The reference answer, worked out afresh on each call: a layer counts as animating if it has
    // animations itself, or if its mask or a sublayer does, at any depth. It is a std::function
    // because the lambda has to call itself.
    std::function<bool(const Layer&)> walk = [&](const Layer& l) {
        if (l.hasAnimations() || (l.mask() && walk(*l.mask())))
            return true;
        return std::any_of(l.sublayers().begin(), l.sublayers().end(), [&](const LayerRef& s) { return walk(*s); });
    };
    auto fade = [] { return Animation::basic("opacity", 0.0, 1.0, 2.0, TimingFunction::linear()); };
    auto round = [] { return Animation::basic("cornerRadius", 0.0, 8.0, 2.0, TimingFunction::linear()); };
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    // The steps run in this order on the same layers, each starting from the tree the last one
    // left, so moving or dropping one changes what the later ones test. For example, once the mask
    // is a sublayer of c, the animation still running inside it has to count for c.
    const Step steps[] = {
        {"a move deep down", [&] { b->addAnimation(fade(), "fade"); }},
        {"the move ends", [&] { b->retireAnimations(now() + 10); }},
        {"inside the mask", [&] { inMask->addAnimation(round(), "round"); }},
        {"the mask taken to another layer", [&] { c->addSublayer(mask); }},
        {"the mask's animations dropped", [&] { inMask->removeAllAnimations(); }},
        {"a layer animating", [&] { b->addAnimation(round(), "round"); }},
        {"taken out of the tree", [&] { b->removeFromSuperlayer(); }},
        {"put back elsewhere", [&] { mask->addSublayer(b); }},
        {"a second animation", [&] { b->addAnimation(fade(), "fade"); }},
        {"one removed", [&] { b->removeAnimation("round"); }},
        {"the other removed", [&] { b->removeAnimation("fade"); }},
        {"a mask that animates itself", [&] { a->setMask(inMask); inMask->addAnimation(fade(), "fade"); }},
        {"the mask replaced", [&] { a->setMask(nullptr); }},
        {"the root's own", [&] { root->addAnimation(fade(), "fade"); }},
        {"sublayers dropped", [&] { c->addAnimation(fade()); root->removeAllSublayers(); }},
    };
    std::vector<LayerRef> all{root, a, b, c, mask, inMask};
    for (const auto& step : steps) {
        step.run();
        // Asks each layer, not just the root, so one that is out of the root's tree at the moment,
        // as b is after its removal, must answer correctly too.
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(all[i]->subtreeAnimating(), walk(*all[i])) << step.name << ", layer " << i;
    }
}

// Setting a frame: a move leaves the contents as drawn but tells the superlayer, a resize redraws
// them, and inside an animated transaction both the bounds and the position animate.
TEST_F(AnimationTest, SettingAFrameChangesWhatItMovesAndResizes)
{
    struct Case {
        const char* what;
        Rect frame;
        bool redraws, tells;
    } cases[] = {
        {"the same frame", {10, 20, 40, 30}, false, false},
        {"moved", {15, 20, 40, 30}, false, true},
        {"resized in place", {10, 20, 50, 30}, true, true},
        {"moved and resized", {0, 0, 20, 20}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto parent = Layer::make();
        auto layer = Layer::make();
        parent->addSublayer(layer);
        layer->setFrame({10, 20, 40, 30});
        // Read after the starting frame is set, so that only the second setFrame can account for a
        // difference.
        const auto content = layer->contentVersion(), subtree = parent->subtreeVersion();
        layer->setFrame(c.frame);
        EXPECT_EQ(layer->frame(), c.frame);
        EXPECT_EQ(layer->contentVersion() != content, c.redraws);
        EXPECT_EQ(parent->subtreeVersion() != subtree, c.tells);
        EXPECT_FALSE(layer->hasAnimations());

        auto animated = Layer::make();
        animated->setFrame({10, 20, 40, 30});
        double t0 = now();
        {
            Transaction::Scope tx;
            Transaction::setAnimationDuration(1);
            Transaction::setTimingFunction(TimingFunction::linear());
            animated->setFrame(c.frame);
        }
        EXPECT_EQ(animated->frame(), c.frame);
        // Half-way from where it was to the frame.
        const Rect half{(10 + c.frame.x) / 2, (20 + c.frame.y) / 2, (40 + c.frame.width) / 2, (30 + c.frame.height) / 2};
        // The position is the centre of the frame. For "moved and resized" the half-way frame is
        // {5, 10, 30, 25}, which puts the position at 5 + 15 = 20 and 10 + 12.5 = 22.5.
        LayerState s = animated->presentation(t0 + 0.5);
        EXPECT_NEAR(s.bounds.width, half.width, 1e-9);
        EXPECT_NEAR(s.position.x, half.x + half.width / 2, 1e-9);
        EXPECT_NEAR(s.position.y, half.y + half.height / 2, 1e-9);
    }
}
