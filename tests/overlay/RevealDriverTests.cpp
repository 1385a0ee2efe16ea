// The reveal driver without a display link (each finger sample applies at once, settles are layer
// animations): what it sets on the fade and slide layers and the mask, per progress and style.
#include "overlay/RevealDriver.h"
#include "overlay/SwipeState.h"
#include "platform/VirtualLoop.h"
#include "ui/Layer.h"
#include "ui/ShapeLayer.h"
#include "ui/Transaction.h"

#include <gtest/gtest.h>

using namespace ovra;

namespace {

class RevealDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        fade = Layer::make();
        slide = Layer::make();
        Transaction::Scope quiet;
        Transaction::setDisableActions(true);
        fade->setFrame({0, 0, 1440, 900});
        slide->setFrame({0, 0, 1440, 900});
    }
    void TearDown() override { MainLoop::setMain(nullptr); }
    std::shared_ptr<RevealDriver> driver(bool followsSwipe, const char* style)
    {
        auto d = std::make_shared<RevealDriver>(followsSwipe, *SwipeIn::named(style));
        d->attachFade(fade, nullptr);
        d->attachSlide(slide);
        return d;
    }
    // Where the layer's sublayer transform puts a point of its children (top-left origin, y down).
    static Point placed(const Layer& l, Point p)
    {
        Rect b = l.bounds();
        double ax = b.width * l.anchorPoint().x, ay = b.height * l.anchorPoint().y;
        return Transform3D::translation(-ax, -ay).concat(l.sublayerTransform()).translated(ax, ay).map(p);
    }
    VirtualLoop loop;
    LayerRef fade, slide;
};

} // namespace

TEST_F(RevealDriverTest, FingerProgressMovesTheLayersAsTheStyleSays)
{
    struct Case {
        double finger;
        float fadeOpacity;
        double contentDrop;  // how far the content's top-left corner is from rest, y down
    };
    // The slide: the backdrop fades in with an ease-out, the content comes down 110 points linearly.
    const Case cases[] = {{0, 0, -110}, {0.5, 0.75, -55}, {0.8, 0.96f, -22}, {1, 1, 0}};
    auto d = driver(true, "slide");
    for (const Case& c : cases) {
        {
            std::lock_guard hold(d->lock());
            d->follow(c.finger);
        }
        EXPECT_DOUBLE_EQ(d->progress(), c.finger);
        EXPECT_FLOAT_EQ(float(fade->opacity()), c.fadeOpacity) << c.finger;
        Point corner = placed(*slide, {0, 0});
        EXPECT_NEAR(corner.x, 0, 1e-9) << c.finger;
        EXPECT_NEAR(corner.y, c.contentDrop, 1e-9) << c.finger;
        EXPECT_NEAR(placed(*slide, {1440, 900}).y, 900 + c.contentDrop, 1e-9) << "the whole layer moves";
    }
}

TEST_F(RevealDriverTest, AnOpenDriverLeavesTheEntranceAloneUntilMoved)
{
    auto d = driver(false, "zoom");
    EXPECT_DOUBLE_EQ(d->progress(), 1);
    EXPECT_TRUE(slide->sublayerTransform().isIdentity());
    EXPECT_FALSE(fade->mask());
}

TEST_F(RevealDriverTest, MasksOnlyWhileUnderWay)
{
    struct Case {
        const char* style;
        bool shape;  // blinds draw with a path, the others with a gradient
    };
    for (const Case& c : {Case{"blinds", true}, Case{"iris", false}, Case{"curtain", false}}) {
        auto d = driver(true, c.style);
        std::lock_guard hold(d->lock());
        d->follow(0.5);
        ASSERT_TRUE(fade->mask()) << c.style;
        EXPECT_EQ(fade->mask()->frame(), (Rect{0, 0, 1440, 900}));
        auto* shape = dynamic_cast<ShapeLayer*>(fade->mask().get());
        EXPECT_EQ(shape != nullptr, c.shape) << c.style;
        if (shape) {
            // Eight strips, each opened by half its height from its top on screen (ease-in-out 0.5).
            Rect bounds = shape->path().boundingRect();
            EXPECT_NEAR(bounds.y, 0, 1e-9);
            EXPECT_NEAR(bounds.height, 900 - 900.0 / 16, 1e-9);
        }
        d->follow(1);
        EXPECT_FALSE(fade->mask()) << c.style << ": gone at 1";
    }
    auto plain = driver(true, "slide");
    std::lock_guard hold(plain->lock());
    plain->follow(0.5);
    EXPECT_FALSE(fade->mask()) << "no mask for a style without one";
}

TEST_F(RevealDriverTest, BlurOnlyForBlurringStylesAndOnlyWhileMoving)
{
    auto focus = driver(true, "focus");
    {
        std::lock_guard hold(focus->lock());
        focus->follow(0.5);
        EXPECT_NEAR(fade->blurRadius(), 10 * 0.25, 1e-9) << "the ease-out of 0.5 took three quarters";
        focus->follow(1);
    }
    EXPECT_DOUBLE_EQ(fade->blurRadius(), 0);
    auto slideStyle = driver(true, "slide");
    std::lock_guard hold(slideStyle->lock());
    slideStyle->follow(0.5);
    EXPECT_DOUBLE_EQ(fade->blurRadius(), 0);
    EXPECT_DOUBLE_EQ(slide->blurRadius(), 0);
}
