// An opacity over a subtree that puts down one picture fades that picture as it is drawn, without
// a group image; it must look as the group would, and turn back into a group once the subtree
// puts down more.
#include "ui/Compositor.h"
#include "ui/Layer.h"
#include "ui/ShapeLayer.h"

#include "platform/VirtualLoop.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using namespace ovra;

namespace {

constexpr Size canvas{220, 120};

// Pixels of `a` and `b` within `box` differ by at most one level per channel.
::testing::AssertionResult alike(const Image& a, const Image& b, const QRect& box)
{
    const QImage qa = a.qt().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage qb = b.qt().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            QRgb pa = qa.pixel(x, y), pb = qb.pixel(x, y);
            for (int shift : {0, 8, 16, 24})
                if (std::abs(int((pa >> shift) & 0xff) - int((pb >> shift) & 0xff)) > 1)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") is " << std::hex << pa << ", as a group " << pb;
        }
    return ::testing::AssertionSuccess();
}

LayerRef plate(Rect frame)
{
    auto l = Layer::make();
    l->setFrame(frame);
    l->setBackgroundColor(Color::rgb(0.9, 0.4, 0.2).opacity(0.8));
    l->setCornerRadius(9);
    l->setBorder(2, Color::rgb(0.1, 0.2, 0.9));
    return l;
}

LayerRef disc(Rect frame)
{
    auto s = ShapeLayer::make();
    s->setFrame(frame);
    s->setPath(Path::circle({frame.width / 2, frame.height / 2}, frame.height / 2 - 3));
    s->setFillColor(Color::rgb(0.2, 0.8, 0.5));
    return s;
}

struct Case {
    std::string name;
    std::function<LayerRef()> picture; // the one picture, in a box of 0…140 × 0…100
};

// Where a second picture goes: beside the first, or over it.
const Rect beside{165, 20, 40, 40}, over{40, 20, 80, 80};

// The backdrop, and over it a faded wrapper holding an empty wrapper around the picture; `second`
// adds a picture beside it (which makes the wrapper a group).
LayerRef scene(const Case& c, double opacity, bool second, LayerRef* wrapper = nullptr, Rect at = beside)
{
    auto root = Layer::make();
    root->setFrame({0, 0, canvas.width, canvas.height});
    root->setBackgroundColor(Color::white(0.3));
    auto faded = Layer::make();
    faded->setFrame({4, 6, 210, 110});
    faded->setOpacity(opacity);
    auto inner = Layer::make();
    inner->setFrame({3, 2, 150, 104});
    inner->addSublayer(c.picture());
    faded->addSublayer(inner);
    if (second)
        faded->addSublayer(disc(at));
    root->addSublayer(faded);
    if (wrapper)
        *wrapper = faded;
    return root;
}

class FadedSubtreeTest : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all{
        {"a rounded plate with a border", [] { return plate({5, 5, 120, 80}); }},
        {"a shape nested in wrappers",
         [] {
             auto outer = Layer::make();
             outer->setFrame({10, 10, 120, 90});
             auto mid = Layer::make();
             mid->setFrame({0, 0, 120, 90});
             mid->addSublayer(disc({0, 0, 90, 90}));
             outer->addSublayer(mid);
             return outer;
         }},
        {"a picture that is a group itself",
         [] {
             auto clipped = plate({12, 8, 100, 70});
             clipped->setMasksToBounds(true);
             clipped->addSublayer(disc({60, 30, 60, 60}));
             return clipped;
         }},
        {"a moved and scaled picture",
         [] {
             auto p = plate({20, 10, 90, 60});
             p->setTransform(Transform3D::scale(1.25, 0.8));
             return p;
         }},
    };
    return all;
}

TEST_F(FadedSubtreeTest, AShadowedPictureStaysInItsGroup)
{
    // The shadow and the image above it are two pictures: faded together, the shadow does not
    // show through the image.
    Case shadowed{"shadowed", [] {
                      auto p = plate({12, 8, 100, 70});
                      p->setShadow(Color::black(), 0.8, 5, {0, 3});
                      return p;
                  }};
    Compositor compositor;
    compositor.setRoot(scene(shadowed, 0.5, false));
    Image faded = compositor.renderImage(canvas, 1, 0);
    EXPECT_EQ(compositor.counters().groupsDrawn, 2u);
    Compositor grouped;
    grouped.setRoot(scene(shadowed, 0.5, true));
    EXPECT_TRUE(alike(faded, grouped.renderImage(canvas, 1, 0), QRect(0, 0, 160, 120)));
}

TEST_F(FadedSubtreeTest, OnePictureFadesAsItsGroupWould)
{
    // The first picture's box, in window pixels: the second picture lies right of it.
    const QRect box(0, 0, 160, 120);
    for (const Case& c : cases())
        for (double opacity : {0.5, 0.9}) {
            SCOPED_TRACE(c.name + " at opacity " + std::to_string(opacity));
            Compositor alone;
            alone.setRoot(scene(c, opacity, false));
            Image faded = alone.renderImage(canvas, 1, 0);
            EXPECT_EQ(alone.counters().groupsDrawn, c.name == "a picture that is a group itself" ? 1u : 0u);
            EXPECT_GE(alone.counters().contentsDrawn, 1u);

            Compositor grouped;
            grouped.setRoot(scene(c, opacity, true));
            Image group = grouped.renderImage(canvas, 1, 0);
            EXPECT_GE(grouped.counters().groupsDrawn, 1u);
            EXPECT_TRUE(alike(faded, group, box));
        }
}

TEST_F(FadedSubtreeTest, ASecondPictureMakesTheFadeAGroupAgain)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        LayerRef wrapper;
        Compositor compositor;
        compositor.setRoot(scene(c, 0.6, false, &wrapper));
        QImage target(int(canvas.width), int(canvas.height), QImage::Format_ARGB32_Premultiplied);
        compositor.renderDamaged(target, 1, 0);
        // A picture over it, added to the faded wrapper once it was drawn without a group: the
        // two fade as one, the first hidden beneath the second.
        wrapper->addSublayer(disc(over));
        compositor.renderDamaged(target, 1, 0);
        Compositor fresh;
        fresh.setRoot(scene(c, 0.6, true, nullptr, over));
        EXPECT_TRUE(alike(Image(target, 1), fresh.renderImage(canvas, 1, 0), QRect(0, 0, 220, 120)));
        // And back: hidden, it puts down nothing again.
        wrapper->sublayers().back()->setHidden(true);
        compositor.renderDamaged(target, 1, 0);
        Compositor single;
        single.setRoot(scene(c, 0.6, false));
        EXPECT_TRUE(alike(Image(target, 1), single.renderImage(canvas, 1, 0), QRect(0, 0, 220, 120)));
    }
}

} // namespace
