// An opacity over a subtree that puts down one picture fades that picture as it is drawn, without
// a group image; it must look as the group would, and turn back into a group once the subtree
// puts down more.
#include "ui/Compositor.h"
#include "ui/Layer.h"
#include "ui/ShapeLayer.h"

#include "platform/VirtualLoop.h"

#include <QImage>
#include <QPainter>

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
    std::function<LayerRef()> picture; // in a box of 0…150 × 0…104
    unsigned groups = 0; // groups the faded frame draws
};

// Where a second picture goes: beside the first, or over it.
const Rect beside{165, 20, 40, 40}, over{40, 20, 80, 80};

// The backdrop, and over it a faded wrapper holding an empty wrapper around the picture; `second`
// adds a picture there.
LayerRef scene(const Case& c, double opacity, bool second, LayerRef* wrapper = nullptr, Rect at = beside,
               bool backdrop = true)
{
    auto root = Layer::make();
    root->setFrame({0, 0, canvas.width, canvas.height});
    if (backdrop)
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

// What a group would show: the subtree drawn unfaded on its own, laid over the backdrop faded.
Image asAGroup(const Case& c, double opacity, bool second = false, Rect at = beside)
{
    QImage backdrop = Compositor::renderTree(scene(c, 0, false), canvas, 1, 0).qt().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage group = Compositor::renderTree(scene(c, 1, second, nullptr, at, false), canvas, 1, 0).qt();
    {
        QPainter p(&backdrop);
        p.setOpacity(opacity);
        p.drawImage(0, 0, group);
    }
    return Image(backdrop, 1);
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
         },
         1},
        {"a moved and scaled picture",
         [] {
             auto p = plate({20, 10, 90, 60});
             p->setTransform(Transform3D::scale(1.25, 0.8));
             return p;
         }},
        {"pictures apart",
         [] {
             auto rows = Layer::make();
             rows->setFrame({0, 0, 150, 104});
             rows->addSublayer(plate({0, 0, 150, 30}));
             rows->addSublayer(plate({0, 34, 70, 30}));
             rows->addSublayer(disc({75, 34, 70, 70}));
             return rows;
         }},
        {"pictures over each other",
         [] {
             auto rows = Layer::make();
             rows->setFrame({0, 0, 150, 104});
             rows->addSublayer(plate({0, 0, 150, 60}));
             rows->addSublayer(disc({40, 20, 80, 80}));
             return rows;
         },
         1},
        {"pictures closer than two points",
         [] {
             auto rows = Layer::make();
             rows->setFrame({0, 0, 150, 104});
             rows->addSublayer(plate({0, 0, 150, 40.5}));
             rows->addSublayer(plate({0, 41.5, 150, 40}));
             return rows;
         },
         1},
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
    EXPECT_TRUE(alike(faded, asAGroup(shadowed, 0.5), QRect(0, 0, 220, 120)));
}

TEST_F(FadedSubtreeTest, PicturesFadeAsTheirGroupWould)
{
    for (const Case& c : cases())
        for (double opacity : {0.5, 0.9}) {
            SCOPED_TRACE(c.name + " at opacity " + std::to_string(opacity));
            Compositor compositor;
            compositor.setRoot(scene(c, opacity, false));
            Image faded = compositor.renderImage(canvas, 1, 0);
            EXPECT_EQ(compositor.counters().groupsDrawn, c.groups);
            EXPECT_GE(compositor.counters().contentsDrawn, 1u);
            EXPECT_TRUE(alike(faded, asAGroup(c, opacity), QRect(0, 0, 220, 120)));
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
        // A picture over it, added to the faded wrapper once it was drawn: the two fade as one,
        // the first hidden beneath the second.
        wrapper->addSublayer(disc(over));
        compositor.renderDamaged(target, 1, 0);
        EXPECT_TRUE(alike(Image(target, 1), asAGroup(c, 0.6, true, over), QRect(0, 0, 220, 120)));
        // And back: hidden, it puts down nothing again.
        wrapper->sublayers().back()->setHidden(true);
        compositor.renderDamaged(target, 1, 0);
        EXPECT_TRUE(alike(Image(target, 1), asAGroup(c, 0.6), QRect(0, 0, 220, 120)));
    }
}

} // namespace
