// Layers drawn alike in one frame (equal cards, chips, rings) share one drawing of their
// contents; each must still show exactly what it shows drawn alone.
#include "ui/Compositor.h"
#include "ui/Layer.h"
#include "ui/ShapeLayer.h"
#include "ui/TextLayer.h"

#include "platform/VirtualLoop.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ovra;

namespace {

// Cells are larger than the layers put in them: the widest, a label at 80 points, leaves 10 free,
// and the tallest, a card at 44, leaves 16. A bigger layer would run into its neighbour's cell and
// fail both comparisons.
constexpr Size cell{90, 60};
constexpr int columns = 6;

using Make = std::function<LayerRef()>;

// The frame starts at the origin with the path filling it; placed() later moves the frame only, so
// equal cards differ in position and in nothing else. Every argument here is one input that
// layers() varies on its own.
std::shared_ptr<ShapeLayer> card(Color fill, Color line, double width = 1.5)
{
    auto s = ShapeLayer::make();
    s->setFrame({0, 0, 70, 44});
    s->setPath(Path::roundedRect({0, 0, 70, 44}, 10));
    s->setFillColor(fill);
    s->setStrokeColor(line);
    s->setLineWidth(width);
    return s;
}

// The circle of radius 12 sits in a 30 point frame, so the 3 points left on each side hold the
// half of the stroke that falls outside the path. The clear fill leaves the stroke alone to tell
// one ring from another.
std::shared_ptr<ShapeLayer> ring(Color line, double width)
{
    auto r = ShapeLayer::make();
    r->setFrame({0, 0, 30, 30});
    r->setPath(Path::circle({15, 15}, 12));
    r->setFillColor(Color::clear());
    r->setStrokeColor(line);
    r->setLineWidth(width);
    return r;
}

// The style is set before the text, and the 80 by 20 frame stays the same whatever the text is, so
// labels with other strings still have equal bounds.
std::shared_ptr<TextLayer> label(std::string text, Color fill)
{
    auto t = TextLayer::make();
    t->setFrame({0, 0, 80, 20});
    TextStyle style;
    style.font = Font::system(12, FontWeight::Semibold);
    style.fill = fill;
    t->setStyle(style);
    t->setText(std::move(text));
    return t;
}

// Both colours are shared by the factories and by the tests that put a changed layer back, so
// returning to ink gives exactly the first value.
const Color ink = Color::rgb(0.2, 0.3, 0.8), paper = Color::white(0.95);

// Pairs of equal layers next to ones that differ from them in a single input.
std::vector<std::pair<const char*, Make>> layers()
{
    // The order is part of the contract: ATwinThatChangesDrawsItsOwnContents picks entries 1 and
    // 12 by index and casts them to ShapeLayer and TextLayer. New entries belong at the end, or
    // those indices have to move with them.
    std::vector<std::pair<const char*, Make>> all = {
        {"card", [] { return LayerRef(card(paper, ink)); }},
        {"card", [] { return LayerRef(card(paper, ink)); }},
        {"card, other fill", [] { return LayerRef(card(Color::white(0.9), ink)); }},
        {"card, other line", [] { return LayerRef(card(paper, Color::rgb(0.8, 0.2, 0.2))); }},
        {"card, thicker line", [] { return LayerRef(card(paper, ink, 2)); }},
        {"card, dashed",
         [] {
             auto c = card(paper, ink);
             StrokeStyle dashed;
             dashed.dash = {4, 2};
             c->setStrokeStyle(dashed);
             return LayerRef(c);
         }},
        {"card, gradient fill",
         [] {
             auto c = card(paper, ink);
             c->setFillPaint(Paint::linear({paper, ink}, {0, 0}, {1, 1}));
             return LayerRef(c);
         }},
        {"card, other corners",
         [] {
             auto c = card(paper, ink);
             // Path and bounds keep the same size and radius here; only the last argument differs
             // from the path card() builds, so the two outlines differ at the corners alone.
             c->setPath(Path::roundedRect({0, 0, 70, 44}, 10, false));
             return LayerRef(c);
         }},
        {"card, half drawn",
         [] {
             auto c = card(paper, ink);
             c->setStrokeEnd(0.5);
             return LayerRef(c);
         }},
        {"ring", [] { return LayerRef(ring(ink, 3)); }},
        {"ring, other width", [] { return LayerRef(ring(ink, 2)); }},
        {"label", [] { return LayerRef(label("Due today", ink)); }},
        {"label", [] { return LayerRef(label("Due today", ink)); }},
        {"label, other text", [] { return LayerRef(label("Due later", ink)); }},
        {"label, other colour", [] { return LayerRef(label("Due today", paper)); }},
        {"label, centred",
         [] {
             auto t = label("Due today", ink);
             TextStyle centred = t->style();
             centred.alignment = HAlign::Center;
             t->setStyle(centred);
             return LayerRef(t);
         }},
        {"rounded box",
         [] {
             auto l = Layer::make();
             l->setFrame({0, 0, 60, 40});
             l->setBackgroundColor(ink);
             l->setCornerRadius(8);
             return l;
         }},
        {"rounded box, circular corners",
         [] {
             auto l = Layer::make();
             l->setFrame({0, 0, 60, 40});
             l->setBackgroundColor(ink);
             l->setCornerRadius(8);
             l->setCornerCurve(CornerCurve::Circular);
             return l;
         }},
        {"bordered box",
         [] {
             auto l = Layer::make();
             l->setFrame({0, 0, 60, 40});
             l->setBorderWidth(2);
             l->setBorderColor(ink);
             return l;
         }},
        {"gradient",
         [] {
             auto g = GradientLayer::make();
             g->setFrame({0, 0, 60, 40});
             g->setColors({ink, paper});
             return LayerRef(g);
         }},
        {"gradient, radial",
         [] {
             auto g = GradientLayer::make();
             g->setFrame({0, 0, 60, 40});
             g->setColors({ink, paper});
             g->setType(GradientLayer::Type::Radial);
             return LayerRef(g);
         }},
    };
    return all;
}

// Cells fill row by row, 5 points in from the scene's edge. Index 12 gives column 12 % 6 = 0 and
// row 12 / 6 = 2, so its origin is (5, 125); the row needs the integer division before the cast to
// double.
Point cellOrigin(std::size_t i) { return {5 + double(i % columns) * cell.width, 5 + double(i / columns) * cell.height}; }

LayerRef placed(LayerRef l, std::size_t i)
{
    // Only the position changes, as the size is read back from the layer's bounds. The frame and
    // the references both place layers through here, so a layer lands on the same pixels in each.
    Point at = cellOrigin(i);
    Rect b = l->bounds();
    l->setFrame({at.x, at.y, b.width, b.height});
    return l;
}

// The row count rounds up: 21 layers give (21 + 5) / 6 = 4 rows, so the scene is 550 by 250
// points. The extra 10 leaves the 5 point margin on both sides.
Size sceneSize(std::size_t n) { return {columns * cell.width + 10, double((n + columns - 1) / columns) * cell.height + 10}; }

// Every layer made, placed in its cell on one root the compositor draws.
std::vector<LayerRef> scene(Compositor& compositor, const std::vector<std::pair<const char*, Make>>& makes)
{
    // The layers are returned in the order of makes, so index i means the same factory, cell and
    // name to the callers.
    auto root = Layer::make();
    Size size = sceneSize(makes.size());
    root->setFrame({0, 0, size.width, size.height});
    std::vector<LayerRef> all;
    for (std::size_t i = 0; i < makes.size(); ++i) {
        all.push_back(placed(makes[i].second(), i));
        root->addSublayer(all.back());
    }
    compositor.setRoot(root);
    return all;
}

// The frame with every layer, and each layer's cell drawn alone, compared pixel for pixel.
void expectEachAsDrawnAlone(Compositor& compositor, const std::vector<LayerRef>& all,
                            const std::vector<std::pair<const char*, Make>>& makes, double scale,
                            const std::function<void(Layer&, std::size_t)>& change = {})
{
    Size size = sceneSize(all.size());
    // Both sides are converted to one format because QImage's equality also compares the format,
    // not the pixels alone.
    QImage frame = compositor.renderImage(size, scale, 0).qt().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(std::string(makes[i].first) + " in cell " + std::to_string(i));
        auto root = Layer::make();
        root->setFrame({0, 0, size.width, size.height});
        // The reference comes from the factory again instead of borrowing the layer in the scene,
        // which would take it out of its own tree and could bring along what was already drawn for
        // it.
        LayerRef alone = placed(makes[i].second(), i);
        // An empty std::function tests false, so callers that pass no change get the layer as it
        // was made.
        if (change)
            change(*alone, i);
        root->addSublayer(alone);
        QImage reference =
            Compositor::renderTree(root, size, scale, 0).qt().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        Point at = cellOrigin(i);
        // The box starts 4 points before the layer to take in strokes and antialiasing that spill
        // over its edge. Cell 0 covers points 1 to 91 and cell 1 starts at 91, so the boxes meet
        // without overlapping; at scale 2 cell 0 becomes pixels 2 to 182.
        QRect box(int((at.x - 4) * scale), int((at.y - 4) * scale), int(cell.width * scale), int(cell.height * scale));
        EXPECT_TRUE(frame.copy(box) == reference.copy(box));
    }
}

class SharedContentsTest : public ::testing::Test {
protected:
    // The loop is a member and TearDown() runs before members are destroyed, so the main loop
    // pointer is cleared while the loop still exists.
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
};

} // namespace

TEST_F(SharedContentsTest, LayersDrawnAlikeShowWhatTheyShowAlone)
{
    auto makes = layers();
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        // Each scale gets a compositor of its own, so nothing this one drew at scale 1 can stand
        // in for contents wanted at scale 2.
        Compositor compositor;
        std::vector<LayerRef> all = scene(compositor, makes);
        expectEachAsDrawnAlone(compositor, all, makes, scale);
    }
}

// One of two equal layers changes after both were drawn: it shows its change, the other not.
TEST_F(SharedContentsTest, ATwinThatChangesDrawsItsOwnContents)
{
    auto makes = layers();
    Compositor compositor;
    std::vector<LayerRef> all = scene(compositor, makes);
    // The image is thrown away; the call is here so that the twins have been drawn once before one
    // of them changes.
    compositor.renderImage(sceneSize(makes.size()), 1, 0);
    // Index 1 is the twin of card 0 and index 12 the twin of label 11. The same function runs on
    // the live layers and on the fresh references, so both reach the same state.
    auto change = [](Layer& l, std::size_t i) {
        if (i == 1)
            static_cast<ShapeLayer&>(l).setStrokeColor(Color::rgb(0, 0.6, 0));
        if (i == 12)
            static_cast<TextLayer&>(l).setText("Due now");
    };
    for (std::size_t i = 0; i < all.size(); ++i)
        change(*all[i], i);
    expectEachAsDrawnAlone(compositor, all, makes, 1, change);
    // Back as they were: equal again, both at once.
    static_cast<ShapeLayer&>(*all[1]).setStrokeColor(ink);
    static_cast<TextLayer&>(*all[12]).setText("Due today");
    expectEachAsDrawnAlone(compositor, all, makes, 1);
}

// A text layer keeps its drawing signature between changes: after one it must sign as a layer made
// with what it now shows does, or it would miss its twins (and one left unchanged must not).
TEST_F(SharedContentsTest, ATextLayerSignsAsWhatItNowShows)
{
    // The runs spell "Due today", the same letters as the plain label, with only the second word
    // in bold.
    AttributedText runs("Due ");
    TextAttributes bold;
    bold.font = Font::system(12, FontWeight::Bold);
    runs.append("today", bold);
    // Each case pairs a change made to an existing layer with a builder for a layer that shows the
    // result from the start.
    struct Case {
        const char* what;
        std::function<void(TextLayer&)> change;
        std::function<std::shared_ptr<TextLayer>()> now;
    } cases[] = {
        {"new text", [](TextLayer& t) { t.setText("Due now"); }, [] { return label("Due now", ink); }},
        {"emptied", [](TextLayer& t) { t.setText(""); }, [] { return label("", ink); }},
        {"runs of the same letters", [&](TextLayer& t) { t.setAttributedText(runs); },
         [&] {
             auto l = label("", ink);
             l->setAttributedText(runs);
             return l;
         }},
        {"changed and back", [](TextLayer& t) { t.setText("Due now"); t.setText("Due today"); },
         [] { return label("Due today", ink); }},
        {"restyled only", [](TextLayer& t) { t.setStyle(TextStyle{}); }, [] { return label("Due today", paper); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = label("Due today", ink);
        // Asking for the signature before the change gives the layer one to keep; without this
        // call a signature left stale by the change could not show up.
        const std::size_t before = t->drawingSignature();
        c.change(*t);
        auto now = c.now();
        EXPECT_EQ(t->drawingSignature(), now->drawingSignature());
        // This checks both directions: the signature must move when the text does, and must return
        // when the text is changed and put back. In the restyled case the string stays "Due
        // today", so a new style alone has to leave the signature as it was.
        EXPECT_EQ(t->drawingSignature() == before, t->text() == "Due today");
    }
}
