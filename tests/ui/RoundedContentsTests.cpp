// Contents that are a plain rounded rectangle (a filled or stroked shape, a rounded background with
// a border) are painted around a shorter box and their straight middle repeated; every picture
// must match the one painted whole.
#include "ui/Canvas.h"
#include "ui/Compositor.h"
#include "ui/Layer.h"
#include "ui/ShapeLayer.h"

#include "platform/VirtualLoop.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace ovra;

namespace {

// The corners of the shorter box lie whole pixels away from where they would. QPainter covers them
// alike but for the last bits of the coordinates its curves are flattened from, which round a
// rare corner pixel (and a shadow blurred from it) a level differently.
constexpr int tolerance = 1;

::testing::AssertionResult alike(const Image& a, const Image& b)
{
    const QImage qa = a.qt().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage qb = b.qt().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (qa.size() != qb.size())
        return ::testing::AssertionFailure() << "sizes differ";
    int worst = 0;
    QPoint at;
    for (int y = 0; y < qa.height(); ++y)
        for (int x = 0; x < qa.width(); ++x) {
            QRgb pa = qa.pixel(x, y), pb = qb.pixel(x, y);
            for (int shift : {0, 8, 16, 24}) {
                int d = std::abs(int((pa >> shift) & 0xff) - int((pb >> shift) & 0xff));
                if (d > worst) {
                    worst = d;
                    at = {x, y};
                }
            }
        }
    if (worst > tolerance)
        return ::testing::AssertionFailure() << "pixel (" << at.x() << ", " << at.y() << ") is " << std::hex
                                             << qa.pixel(at) << ", painted whole " << qb.pixel(at) << std::dec << " ("
                                             << worst << " levels apart)";
    return ::testing::AssertionSuccess();
}

struct Look {
    std::string name;
    std::optional<Color> fill;
    std::optional<Color> stroke;
    double lineWidth = 1;
};

struct Outline {
    std::string name;
    std::function<Path(Rect)> path;
};

const std::vector<Look>& looks()
{
    static const std::vector<Look> all{
        {"a translucent fill", Color::rgb(0.9, 0.5, 0.2).opacity(0.3), {}},
        {"an opaque fill", Color::rgb(0.2, 0.3, 0.8), {}},
        {"a hairline", {}, Color::white(1, 0.5), 1},
        {"a thick stroke over a fill", Color::rgb(0.1, 0.6, 0.3).opacity(0.7), Color::rgb(0.9, 0.9, 0.2), 3.5},
    };
    return all;
}

const std::vector<Outline>& outlines()
{
    static const std::vector<Outline> all{
        {"continuous corners", [](Rect r) { return Path::roundedRect(r, 12, true); }},
        {"circular corners", [](Rect r) { return Path::roundedRect(r, 7.5, false); }},
        {"a capsule", [](Rect r) { return Path::capsule(r); }},
        {"a rectangle inside the bounds", [](Rect r) { return Path::rect(r.insetBy(2, 2)); }},
        {"corners larger than the short side allows", [](Rect r) { return Path::roundedRect(r, 40, true); }},
    };
    return all;
}

// The same outline and a lone point after it: the same pixels, but painted whole.
Path paintedWhole(Path p)
{
    Rect box = p.boundingRect();
    return p.moveTo({box.midX(), box.midY()});
}

LayerRef shape(const Outline& o, const Look& look, Rect frame, bool inside, bool whole)
{
    auto s = ShapeLayer::make();
    s->setFrame(frame);
    Rect box{0, 0, frame.width, frame.height};
    if (inside && look.stroke)
        box = box.insetBy(look.lineWidth / 2, look.lineWidth / 2);
    Path p = o.path(box);
    s->setPath(whole ? paintedWhole(p) : p);
    s->setFillColor(look.fill.value_or(Color::clear()));
    if (look.stroke) {
        s->setStrokeColor(*look.stroke);
        s->setLineWidth(look.lineWidth);
    }
    return s;
}

LayerRef scene(const std::function<LayerRef(Rect)>& make)
{
    auto root = Layer::make();
    root->setFrame({0, 0, 400, 300});
    root->setBackgroundColor(Color::white(0.2));
    // Painted pixels under part of them, so some land on a plain fill and some over pixels.
    auto wedge = ShapeLayer::make();
    wedge->setFrame({0, 0, 400, 300});
    wedge->setPath(Path().moveTo({0, 300}).lineTo({400, 0}).lineTo({400, 300}).close());
    wedge->setFillColor(Color::rgb(0.5, 0.1, 0.6).opacity(0.6));
    root->addSublayer(wedge);
    // Whole and fractional places and sizes, wide and tall.
    for (Rect frame : {Rect{10, 10, 180, 60}, Rect{20.5, 90.25, 242.5, 124}, Rect{300, 20.75, 70.5, 250.5},
                       Rect{210, 240, 41, 33}})
        root->addSublayer(make(frame));
    // One faded, one in a group (beneath a shadow).
    root->sublayers().back()->setOpacity(0.7);
    auto lifted = Layer::make();
    lifted->setFrame({200, 150, 90, 80});
    lifted->setShadow(Color::black(), 0.5, 4, {0, 2});
    lifted->addSublayer(make({4.5, 6, 80, 66}));
    root->addSublayer(lifted);
    return root;
}

class RoundedContentsTest : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
};

TEST_F(RoundedContentsTest, ShapesDrawAsPaintedWhole)
{
    for (const Outline& o : outlines())
        for (const Look& look : looks())
            for (bool inside : {false, true})
                for (double scale : {1.0, 2.0}) {
                    SCOPED_TRACE(o.name + ", " + look.name + (inside ? ", inside the frame" : "") + " at scale " +
                                 std::to_string(scale));
                    auto sliced = scene([&](Rect f) { return shape(o, look, f, inside, false); });
                    auto whole = scene([&](Rect f) { return shape(o, look, f, inside, true); });
                    const Layer& one = *sliced->sublayers()[1];
                    EXPECT_TRUE(one.plainOutline(one.model()));
                    EXPECT_FALSE(whole->sublayers()[1]->plainOutline(whole->sublayers()[1]->model()));
                    EXPECT_TRUE(alike(Compositor::renderTree(sliced, {400, 300}, scale, 0),
                                      Compositor::renderTree(whole, {400, 300}, scale, 0)));
                }
}

TEST_F(RoundedContentsTest, RoundedBackgroundsAndBordersDrawAsPaintedWhole)
{
    struct Case {
        std::string name;
        double radius;
        CornerCurve curve;
        std::optional<Color> background;
        double border;
    };
    const Case cases[] = {
        {"a continuous plate", 12, CornerCurve::Continuous, Color::rgb(0.8, 0.3, 0.4).opacity(0.32), 0},
        {"a circular plate with a border", 9, CornerCurve::Circular, Color::rgb(0.3, 0.3, 0.8), 2},
        {"a border alone", 16, CornerCurve::Continuous, {}, 1.5},
    };
    for (const Case& c : cases)
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(c.name + " at scale " + std::to_string(scale));
            auto make = [&](bool whole) {
                return scene([&](Rect f) {
                    auto l = Layer::make();
                    l->setFrame(f);
                    l->setCornerRadius(c.radius);
                    l->setCornerCurve(c.curve);
                    if (c.background)
                        l->setBackgroundColor(*c.background);
                    if (c.border > 0)
                        l->setBorder(c.border, Color::rgb(0.9, 0.8, 0.1).opacity(0.8));
                    if (whole)
                        l->setDraw([](Canvas&) {}); // draws nothing, but is painted
                    return l;
                });
            };
            EXPECT_TRUE(alike(Compositor::renderTree(make(false), {400, 300}, scale, 0),
                              Compositor::renderTree(make(true), {400, 300}, scale, 0)));
        }
}

TEST_F(RoundedContentsTest, PicturesOverAPlainBackdropDrawAsOverAPaintedOne)
{
    // A plain backdrop is written only where something must read it: a turned and a scaled
    // picture (drawn by QPainter) read it around themselves only, the rest stays pending for the
    // shapes over it.
    auto make = [](bool paintedBackdrop) {
        auto root = Layer::make();
        root->setFrame({0, 0, 400, 300});
        auto back = Layer::make();
        back->setFrame({0, 0, 400, 300});
        back->setBackgroundColor(Color::rgb(0.15, 0.2, 0.25));
        if (paintedBackdrop) // a dot in its corner (covered alike below): not one colour, so a picture
            back->setDraw([](Canvas& c) { c.fillRect({396, 296, 4, 4}, Color::white()); });
        root->addSublayer(back);
        auto turned = Layer::make();
        turned->setFrame({60, 50, 120, 80});
        turned->setBackgroundColor(Color::rgb(0.9, 0.7, 0.1).opacity(0.7));
        turned->setTransform(Transform3D::rotation(0.35, 0, 0, 1));
        turned->setDraw([](Canvas& c) { c.fill(Path::circle({60, 40}, 30), Color::rgb(0.1, 0.5, 0.9)); });
        root->addSublayer(turned);
        auto scaled = Layer::make();
        scaled->setFrame({250, 160, 60, 40});
        scaled->setDraw([](Canvas& c) { c.fill(Path::circle({30, 20}, 18), Color::white(1, 0.8)); });
        scaled->setTransform(Transform3D::scale(1.7, 1.3));
        root->addSublayer(scaled);
        for (Rect f : {Rect{40, 30, 200, 90}, Rect{150.5, 110, 200, 140.5}}) {
            auto plate = ShapeLayer::make();
            plate->setFrame(f);
            plate->setPath(Path::roundedRect({0.5, 0.5, f.width - 1, f.height - 1}, 12, true));
            plate->setFillColor(Color::rgb(0.8, 0.3, 0.5).opacity(0.4));
            plate->setStrokeColor(Color::white(1, 0.6));
            root->addSublayer(plate);
        }
        auto dot = Layer::make();
        dot->setFrame({396, 296, 4, 4});
        dot->setBackgroundColor(Color::white());
        root->addSublayer(dot);
        return root;
    };
    EXPECT_TRUE(alike(Compositor::renderTree(make(false), {400, 300}, 1, 0), Compositor::renderTree(make(true), {400, 300}, 1, 0)));
}

TEST_F(RoundedContentsTest, ARepaintedShapeFollowsItsChanges)
{
    // One layer changed between frames: its new size, colour and outline must all show.
    Outline rounded = outlines().front();
    Look look = looks().back();
    auto root = Layer::make();
    root->setFrame({0, 0, 400, 300});
    auto s = std::static_pointer_cast<ShapeLayer>(shape(rounded, look, {20, 20, 200, 100}, true, false));
    root->addSublayer(s);
    Compositor compositor;
    compositor.setRoot(root);
    QImage target(400, 300, QImage::Format_ARGB32_Premultiplied);
    compositor.renderDamaged(target, 1, 0);

    s->setFrame({30.5, 40, 310, 180});
    s->setPath(Path::roundedRect({1.75, 1.75, 306.5, 176.5}, 20, false));
    s->setStrokeColor(Color::rgb(0.2, 0.9, 0.9));
    compositor.renderDamaged(target, 1, 0);

    auto whole = Layer::make();
    whole->setFrame({0, 0, 400, 300});
    auto w = ShapeLayer::make();
    w->setFrame({30.5, 40, 310, 180});
    w->setPath(paintedWhole(Path::roundedRect({1.75, 1.75, 306.5, 176.5}, 20, false)));
    w->setFillColor(*look.fill);
    w->setStrokeColor(Color::rgb(0.2, 0.9, 0.9));
    w->setLineWidth(look.lineWidth);
    whole->addSublayer(w);
    EXPECT_TRUE(alike(Image(target, 1), Compositor::renderTree(whole, {400, 300}, 1, 0)));
}

} // namespace
