// Contents that are one colour over the whole bounds (a plain background, a filled rectangle
// shape) are written as pixels instead of painted; every frame must match the painted result.
#include "ui/Canvas.h"
#include "ui/Compositor.h"
#include "ui/Layer.h"
#include "ui/QtBridge.h"
#include "ui/ShapeLayer.h"

#include "platform/VirtualLoop.h"

#include <QImage>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ovra;

namespace {

// The same rectangle as a path of six points: not a rectangle to Path::asRect, so it is painted.
Path paintedRect(double w, double h)
{
    // The stop halfway along the top adds a point but no area. For 60 by 40 the corners are (0,0),
    // (30,0), (60,0), (60,40), (0,40) and back to (0,0), so the filled pixels must equal those of
    // Path::rect. The "extra point on a side" case further down pins the refusal by asRect that
    // this relies on; if asRect accepted such a path, the comparisons here would no longer have a
    // painted side.
    return Path().moveTo({0, 0}).lineTo({w / 2, 0}).lineTo({w, 0}).lineTo({w, h}).lineTo({0, h}).close();
}

// Which layer property carries the colour: the background of a Layer or the fill of a ShapeLayer.
// Code that casts a layer to ShapeLayer relies on it having been made with Shape.
enum class Kind { Background, Shape };

// A layer of one colour, plain or drawn the painted way.
LayerRef coloured(Kind kind, Rect frame, Color color, bool painted)
{
    if (kind == Kind::Background) {
        auto l = Layer::make();
        l->setFrame(frame);
        l->setBackgroundColor(color);
        // The callback draws nothing, so the colour stays the same; its mere presence is what
        // sends the layer down the painted way.
        if (painted)
            l->setDraw([](Canvas&) {});
        return l;
    }
    auto s = ShapeLayer::make();
    s->setFrame(frame);
    // The path is in the layer's own coordinates, so it starts at (0,0) wherever the frame lies,
    // and it covers the bounds exactly.
    s->setPath(painted ? paintedRect(frame.width, frame.height) : Path::rect({0, 0, frame.width, frame.height}));
    s->setFillColor(color);
    return s;
}

::testing::AssertionResult samePixels(const Image& a, const Image& b)
{
    // Both pictures are brought to one pixel format first, so that a difference in storage alone
    // is not taken for a difference in colour.
    const QImage qa = a.qt().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage qb = b.qt().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The loops run over the size of the first picture and read the second at the same places, so
    // unequal sizes must end the comparison here.
    if (qa.size() != qb.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < qa.height(); ++y)
        for (int x = 0; x < qa.width(); ++x) {
            QRgb pa = qa.pixel(x, y);
            QRgb pb = qb.pixel(x, y);
            // The match is exact, with no tolerance: a single channel one level off fails, and the
            // first such pixel ends the search.
            if (pa != pb)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << pa << ", painted " << pb;
        }
    return ::testing::AssertionSuccess();
}

// Gives each test a virtual main loop of its own. The loop is a member, so it outlives TearDown,
// and the pointer handed to MainLoop is cleared before the loop is destroyed. Layers and
// compositors local to a test body are gone before that.
class PlainContentsTest : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
};

LayerRef atTop(LayerRef plain)
{
    auto root = Layer::make();
    root->setFrame({0, 0, 500, 400});
    root->addSublayer(plain);
    // Something drawn over it, blended onto the colour as the frame is written.
    auto dot = ShapeLayer::make();
    // The dot lies at x 30 to 47 and y 20 to 33, inside every frame these tests use, and is
    // translucent, so a wrong colour beneath it shows through as well.
    dot->setFrame({30, 20, 17, 13});
    dot->setPath(Path::circle({8, 6}, 6));
    dot->setFillColor(Color::rgb(0.1, 0.7, 0.3).opacity(0.6));
    root->addSublayer(dot);
    return root;
}

LayerRef inGroup(LayerRef plain)
{
    auto root = Layer::make();
    root->setFrame({0, 0, 500, 400});
    root->setBackgroundColor(Color::white());
    auto group = Layer::make();
    group->setFrame({5, 7, 480, 380});
    // The fade belongs to the parent, so the plain colour is tested as one of two children under
    // an opacity that is not its own. The group's offset of (5, 7) also moves it away from the
    // origin.
    group->setOpacity(0.7);
    group->addSublayer(plain);
    auto other = Layer::make();
    // Covers x 100 to 130 and y 50 to 80 of the group: wholly over the large frames, partly over
    // one of 120 by 90, and clear of the small ones.
    other->setFrame({100, 50, 30, 30});
    other->setBackgroundColor(Color::rgb(0, 0, 1));
    group->addSublayer(other);
    root->addSublayer(group);
    return root;
}

} // namespace

TEST_F(PlainContentsTest, PlainColoursDrawAsPaintedOnes)
{
    struct Case {
        const char* name;
        Rect frame;
        Color color;
    };
    // Opaque and translucent colours, small and large areas, and edges on and off whole units. In
    // the nearly clear case the opacity 0.004 is about 1 of 255 levels, so any difference in
    // rounding would make the colour vanish or double.
    const Case cases[] = {
        {"small opaque", {20, 10, 60, 40}, Color::rgb(0.9, 0.2, 0.1)},
        {"small translucent", {20, 10, 60, 40}, Color::rgb(0.3, 0.5, 0.8).opacity(0.45)},
        {"large opaque (filled when read)", {0, 0, 500, 400}, Color::white(0.09)},
        {"large translucent", {3, 4, 420, 330}, Color::black().opacity(0.25)},
        {"fractional size (painted)", {10.5, 10.25, 300.5, 200.75}, Color::rgb(0.2, 0.6, 0.4)},
        {"nearly clear", {0, 0, 300, 300}, Color::rgb(1, 1, 1).opacity(0.004)},
    };
    // Each scene is a plain function that wraps a layer in a new tree, which lets the loops below
    // run all 2 kinds, 2 scenes, 3 scales and 6 colours: 72 comparisons. Scale 1.5 puts even whole
    // frames between pixels: an x of 3 becomes 4.5.
    const std::pair<const char*, LayerRef (*)(LayerRef)> scenes[] = {{"at the top", atTop}, {"in a group", inGroup}};
    for (Kind kind : {Kind::Background, Kind::Shape})
        for (const auto& [where, around] : scenes)
            for (double scale : {1.0, 2.0, 1.5})
                for (const Case& c : cases) {
                    SCOPED_TRACE(std::string(c.name) + ", " + where + (kind == Kind::Shape ? ", shape" : ", background") +
                                 ", scale " + std::to_string(scale));
                    // Both pictures come from newly built trees that differ only in the last
                    // argument of coloured, so a mismatch can come only from the way the colour is
                    // drawn.
                    Image plain = Compositor::renderTree(around(coloured(kind, c.frame, c.color, false)), {500, 400},
                                                         scale, 0);
                    Image painted = Compositor::renderTree(around(coloured(kind, c.frame, c.color, true)), {500, 400},
                                                           scale, 0);
                    EXPECT_TRUE(samePixels(plain, painted));
                }
}

// The pixels follow the layer through changes of colour, size, scale and shape.
TEST_F(PlainContentsTest, PlainContentsFollowChanges)
{
    for (Kind kind : {Kind::Background, Kind::Shape}) {
        SCOPED_TRACE(kind == Kind::Shape ? "shape" : "background");
        // This compositor and the one below live through all the steps, so each later frame starts
        // from what earlier ones left behind. The expected pictures are rendered from new trees
        // and carry no such history.
        Compositor compositor;
        LayerRef plain = coloured(kind, {0, 0, 400, 300}, Color::rgb(0.1, 0.2, 0.3), false);
        compositor.setRoot(inGroup(plain));
        Compositor top;
        // A second layer of the same look, since each of the two trees holds its own. Every change
        // below must reach both layers, or one of the two comparisons fails.
        LayerRef alone = coloured(kind, {0, 0, 400, 300}, Color::rgb(0.1, 0.2, 0.3), false);
        top.setRoot(atTop(alone));
        // Takes the look the layers should have by now, builds it anew the painted way and
        // compares it in both scenes. It changes nothing on the layers themselves, so the calls
        // that do must come before it.
        auto expect = [&](Rect frame, Color color, double scale) {
            EXPECT_TRUE(samePixels(compositor.renderImage({500, 400}, scale, 0),
                                   Compositor::renderTree(inGroup(coloured(kind, frame, color, true)), {500, 400}, scale, 0)));
            EXPECT_TRUE(samePixels(top.renderImage({500, 400}, scale, 0),
                                   Compositor::renderTree(atTop(coloured(kind, frame, color, true)), {500, 400}, scale, 0)));
        };
        auto recolour = [&](Color c) {
            for (LayerRef l : {plain, alone}) {
                if (kind == Kind::Shape)
                    static_cast<ShapeLayer&>(*l).setFillColor(c);
                else
                    l->setBackgroundColor(c);
            }
        };
        expect({0, 0, 400, 300}, Color::rgb(0.1, 0.2, 0.3), 1);
        // From opaque to half translucent at an unchanged size: what lies beneath, hidden until
        // now, has to show.
        recolour(Color::rgb(0.8, 0.1, 0.5).opacity(0.5));
        expect({0, 0, 400, 300}, Color::rgb(0.8, 0.1, 0.5).opacity(0.5), 1);
        for (LayerRef l : {plain, alone})
            l->setFrame({0, 0, 120, 90});
        // The path is a fixed rectangle, not tied to the frame, so it needs the new size too. Left
        // at 400 by 300 it would no longer be the outline of the 120 by 90 bounds.
        if (kind == Kind::Shape)
            for (LayerRef l : {plain, alone})
                static_cast<ShapeLayer&>(*l).setPath(Path::rect({0, 0, 120, 90}));
        expect({0, 0, 120, 90}, Color::rgb(0.8, 0.1, 0.5).opacity(0.5), 1);
        // Nothing on the layers has changed since the last step, only the scale: 120 by 90 points
        // now need 240 by 180 pixels, so reusing the former ones as they were would show.
        expect({0, 0, 120, 90}, Color::rgb(0.8, 0.1, 0.5).opacity(0.5), 2);
        recolour(Color::rgb(0.3, 0.9, 0.2));
        expect({0, 0, 120, 90}, Color::rgb(0.3, 0.9, 0.2), 2);
    }
    // A rectangle that becomes a rounded one is painted again.
    Compositor compositor;
    auto shape = ShapeLayer::make();
    shape->setFrame({10, 10, 300, 300});
    shape->setPath(Path::rect({0, 0, 300, 300}));
    shape->setFillColor(Color::rgb(0.9, 0.5, 0.1));
    compositor.setRoot(atTop(shape));
    // The picture is discarded; the call is there so that the compositor has already shown the
    // plain rectangle when the path changes. Without it the final frame would be a first drawing
    // and prove nothing about the change.
    compositor.renderImage({500, 400}, 1, 0);
    // Frame and colour stay as they were, so the path alone has to reveal that the four corners
    // must now be left open.
    shape->setPath(Path::roundedRect({0, 0, 300, 300}, 40));
    auto rounded = ShapeLayer::make();
    rounded->setFrame({10, 10, 300, 300});
    rounded->setPath(Path::roundedRect({0, 0, 300, 300}, 40));
    rounded->setFillColor(Color::rgb(0.9, 0.5, 0.1));
    EXPECT_TRUE(samePixels(compositor.renderImage({500, 400}, 1, 0), Compositor::renderTree(atTop(rounded), {500, 400}, 1, 0)));
}

TEST(PathRectangles, OnlyAxisAlignedRectanglesAreRectangles)
{
    struct Case {
        const char* name;
        Path path;
        std::optional<Rect> rect;
    };
    // Accepted are four corners in either direction, closed or open. Of the refused, "crossed" has
    // the same bounding box as the accepted rectangles, 5 by 7, so comparing boxes would not be
    // enough; "flat" has no height, and "two rects" holds more than one outline.
    const Case cases[] = {
        {"rect", Path::rect({1, 2, 30, 40}), Rect{1, 2, 30, 40}},
        {"rounded rect of radius 0", Path::roundedRect({0, 0, 10, 10}, 0), Rect{0, 0, 10, 10}},
        {"four lines, closed", Path().moveTo({0, 0}).lineTo({5, 0}).lineTo({5, 7}).lineTo({0, 7}).close(), Rect{0, 0, 5, 7}},
        {"four lines, open", Path().moveTo({0, 0}).lineTo({5, 0}).lineTo({5, 7}).lineTo({0, 7}), Rect{0, 0, 5, 7}},
        {"anticlockwise", Path().moveTo({0, 0}).lineTo({0, 7}).lineTo({5, 7}).lineTo({5, 0}).close(), Rect{0, 0, 5, 7}},
        {"rounded rect", Path::roundedRect({0, 0, 10, 10}, 3), std::nullopt},
        {"circle", Path::circle({5, 5}, 5), std::nullopt},
        {"diamond", Path().moveTo({5, 0}).lineTo({10, 5}).lineTo({5, 10}).lineTo({0, 5}).close(), std::nullopt},
        {"crossed", Path().moveTo({0, 0}).lineTo({5, 0}).lineTo({0, 7}).lineTo({5, 7}).close(), std::nullopt},
        {"side walked back", Path().moveTo({0, 0}).lineTo({5, 0}).lineTo({5, 7}).lineTo({5, 0}).close(), std::nullopt},
        {"extra point on a side", Path().moveTo({0, 0}).lineTo({2, 0}).lineTo({5, 0}).lineTo({5, 7}).lineTo({0, 7}).close(),
         std::nullopt},
        {"two rects", Path::rect({0, 0, 5, 5}).addPath(Path::rect({10, 10, 5, 5})), std::nullopt},
        {"flat", Path::rect({0, 0, 5, 0}), std::nullopt},
        {"empty", Path(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the optionals covers both outcomes at once: an empty one equals only another
        // empty one, and a found rectangle must match in place and size.
        EXPECT_EQ(c.path.asRect(), c.rect);
    }
}

// Recent rounded rectangles are handed out again as shared outlines: many more than are kept, asked
// twice, each gives its own outline, and changing one handed out leaves the kept one as it was.
TEST(PathRoundedRects, KeptOutlinesStayTheirOwn)
{
    struct Asked {
        Rect rect;
        double radius;
        bool continuous;
        Path path;
    };
    std::vector<Asked> asked;
    // The width 20 + i differs every time, so no two requests are alike. For i = 10 the request is
    // a 30 by 20 box at (3, 0) with radius 5 and continuous corners. For i = 11 the height is 10
    // and the radius 6, more than half the height, and the outline must still fill its box.
    for (int i = 0; i < 300; ++i) {
        Rect r{double(i % 7), double(i % 5), 20.0 + i, 10.0 + (i % 11)};
        double radius = 1 + i % 6;
        bool continuous = i % 3 != 0;
        asked.push_back({r, radius, continuous, Path::roundedRect(r, radius, continuous)});
    }
    // Starts only after all 300 were made, so that early outlines have had every chance to be
    // displaced by later ones.
    for (const Asked& a : asked) {
        SCOPED_TRACE(testing::Message() << a.rect.width << "x" << a.rect.height << " r" << a.radius);
        Path again = Path::roundedRect(a.rect, a.radius, a.continuous);
        // Compares by value, so it holds whether the outline was kept or built again; what it
        // rules out is getting the outline of another request.
        EXPECT_TRUE(again == a.path);
        Rect box = again.boundingRect();
        EXPECT_NEAR(box.x, a.rect.x, 1e-9);
        EXPECT_NEAR(box.y, a.rect.y, 1e-9);
        EXPECT_NEAR(box.maxX(), a.rect.maxX(), 1e-9);
        EXPECT_NEAR(box.maxY(), a.rect.maxY(), 1e-9);
    }
    Path kept = Path::roundedRect({0, 0, 40, 30}, 8);
    Path changed = Path::roundedRect({0, 0, 40, 30}, 8);
    // Had the change reached the kept outline, the next request would be 60 wide, out to the far
    // side of the added rectangle, instead of 40.
    changed.addPath(Path::rect({50, 0, 10, 10}));
    EXPECT_EQ(Path::roundedRect({0, 0, 40, 30}, 8).boundingRect(), Rect(0, 0, 40, 30));
    EXPECT_TRUE(Path::roundedRect({0, 0, 40, 30}, 8) == kept);
    EXPECT_FALSE(changed == kept);
}

// The few sizes of a grid (its cards, their inset borders, the tick boxes) fit the kept outlines
// together: asked again, every one comes back as the very outline made the first time.
TEST(PathRoundedRects, AGridsFewSizesAreAllKept)
{
    // Five heights with two outlines each and two for the tick box make 12. The insets shrink both
    // sides: half a unit takes 238.5 to 237.5, and 0.65 takes 13 to 11.7.
    std::vector<std::pair<Rect, double>> sizes;
    for (double height : {61.0, 85.0, 100.0, 124.0, 163.0}) {
        sizes.push_back({{0, 0, 238.5, height}, 12});
        sizes.push_back({{0.5, 0.5, 237.5, height - 1}, 12});
    }
    sizes.push_back({{0, 0, 13, 13}, 3.5});
    sizes.push_back({{0.65, 0.65, 11.7, 11.7}, 3.5});
    // Holds every outline until the end, so none is freed and its address cannot be taken by a
    // newly built one, which would pass for sharing.
    std::vector<Path> first;
    for (const auto& [rect, radius] : sizes)
        first.push_back(Path::roundedRect(rect, radius, true));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << sizes[i].first.width << "x" << sizes[i].first.height);
        // Compares addresses, not contents: an equal outline built a second time would fail. All
        // 12 must be shared, unlike the next test, which allows some misses.
        EXPECT_EQ(&Path::roundedRect(sizes[i].first, sizes[i].second, true).qt(), &first[i].qt());
    }
}

// A tree's chips and cards come in a few dozen sizes of whole and half points: asked again, nearly
// all of them are the very outlines handed out before, not ones built anew.
TEST(PathRoundedRects, ManySizesAskedAgainShareTheirOutlines)
{
    std::vector<std::pair<Rect, double>> asked;
    // Widths run from 20 to 54.5 in steps of 1.5. A radius of 11 is half the height of 22, which
    // makes the ends full half circles.
    for (int i = 0; i < 24; ++i)
        asked.push_back({Rect{0, 0, 20 + 1.5 * i, 22}, 11}); // capsules of labels
    for (double width : {180.0, 320.0})
        for (double height : {40.0, 52.0, 64.5, 96.0})
            asked.push_back({Rect{0, 0, width, height}, 10});
    std::vector<Path> first;
    for (auto& [r, radius] : asked)
        first.push_back(Path::roundedRect(r, radius, radius != 11));
    // Counts the requests answered with the same object as before; each comparison adds 0 or 1.
    // There are 24 capsules and 8 cards, so at least 24 of the 32 must be shared, which leaves
    // room for a few to be displaced by others.
    size_t shared = 0;
    for (size_t i = 0; i < asked.size(); ++i)
        shared += &Path::roundedRect(asked[i].first, asked[i].second, asked[i].second != 11).qt() == &first[i].qt();
    EXPECT_GE(shared, asked.size() * 3 / 4) << shared << " of " << asked.size() << " shared";
}

// Strokes reach past outlines that are not plain ones as far as the stroker finds, and the boxes
// found are kept for outlines stroked again: outlines and styles that differ in one part, asked in
// turn and then again the other way round, each get the box the stroker gives them.
TEST(ShapeStrokeReach, KeptBoxesAreEachOutlinesOwn)
{
    // Only the tip moves; the base stays at (4, 36) and (36, 36), so two triangles can differ in a
    // single coordinate.
    auto triangle = [](double tipX) { return Path().moveTo({4, 36}).lineTo({tipX, 2}).lineTo({36, 36}).close(); };
    struct Case {
        const char* name;
        Path outline;
        StrokeStyle style;
    };
    // The triangles after the first each change one thing about it: join, width, tip or mitre
    // limit. A kept box looked up without regard to that part would be the wrong one.
    std::vector<Case> cases{
        {"mitred triangle", triangle(20), {.width = 4}},
        {"round-joined triangle", triangle(20), {.width = 4, .join = LineJoin::Round}},
        {"wider mitred triangle", triangle(20), {.width = 6}},
        {"triangle with its tip moved", triangle(20.5), {.width = 4}},
        {"short mitre limit", triangle(20), {.width = 4, .miterLimit = 1}},
        {"dashed circle", Path::circle({20, 20}, 14), {.width = 3, .cap = LineCap::Square, .dash = {4, 2}}},
        {"circle", Path::circle({20, 20}, 14), {.width = 3}},
    };
    // Makes a new layer on every call, so a box found again in the second pass cannot have been
    // stored on the layer itself.
    auto check = [](const Case& c) {
        SCOPED_TRACE(c.name);
        auto layer = ShapeLayer::make();
        layer->setFrame({0, 0, 40, 40});
        layer->setPath(c.outline);
        layer->setFillColor(Color::clear());
        layer->setStrokeColor(Color::black());
        layer->setLineWidth(c.style.width);
        layer->setStrokeStyle(c.style);
        // The expected reach comes from Qt's own stroker, with a pen made from the same style, so
        // width, join, cap, dashes and mitre limit all count.
        QPainterPathStroker stroker(toQPen(Paint(Color::black()), {}, c.style));
        // One unit is added on every side. With round joins the tip at y = 2 and a half width of 2
        // reach about y = 0, so the box starts near -1, above the layer's bounds.
        QRectF stroke = stroker.createStroke(c.outline.qt()).boundingRect().adjusted(-1, -1, 1, 1);
        // The extent never falls below the bounds: the plain circle reaches about 4.5 to 35.5, or
        // 3.5 to 36.5 with the margin, so the result stays the whole 40 by 40.
        Rect expected = Rect{0, 0, 40, 40}.united(c.outline.boundingRect()).united(fromQRect(stroke));
        EXPECT_EQ(layer->drawingExtent(layer->model()), expected);
    };
    for (const Case& c : cases)
        check(c);
    // The reverse order asks again for outlines already measured and gives each a different
    // predecessor, so a box left over from the previous request would show.
    for (auto c = cases.rbegin(); c != cases.rend(); ++c)
        check(*c);
}
