// Contents drawn in earlier frames are taken by layers drawn alike later, in any compositor; what
// a layer shows must be what it shows drawn afresh, also once the layer first drawn has changed.
#include "ui/Compositor.h"
#include "ui/Layer.h"
#include "ui/ShapeLayer.h"
#include "ui/TextLayer.h"
#include "ui/Transaction.h"

#include "platform/VirtualLoop.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ovra;

namespace {

const Color ink = Color::rgb(0.2, 0.3, 0.8), paper = Color::white(0.95);

std::shared_ptr<TextLayer> label(const std::string& text, Color fill)
{
    auto t = TextLayer::make();
    t->setFrame({4, 4, 90, 20});
    TextStyle style;
    style.font = Font::system(13, FontWeight::Semibold);
    style.fill = fill;
    t->setStyle(style);
    t->setText(text);
    return t;
}

std::shared_ptr<ShapeLayer> card(Color fill)
{
    auto s = ShapeLayer::make();
    s->setFrame({4, 4, 70, 20});
    s->setPath(Path::roundedRect({0, 0, 70, 20}, 6));
    s->setFillColor(fill);
    s->setStrokeColor(ink);
    s->setLineWidth(1.5);
    return s;
}

// The same card with a stroke style or a fill paint of its own, which its state doesn't hold.
std::shared_ptr<ShapeLayer> dashedCard(Color fill)
{
    auto s = card(fill);
    StrokeStyle dashes;
    dashes.dash = {3, 2};
    s->setStrokeStyle(dashes);
    return s;
}

std::shared_ptr<ShapeLayer> shadedCard(Color fill)
{
    auto s = card(fill);
    s->setFillPaint(Paint::linear(std::vector<Color>{fill, ink}, {0, 0}, {1, 1}));
    return s;
}

QImage drawn(const LayerRef& layer)
{
    auto root = Layer::make();
    root->setFrame({0, 0, 100, 30});
    root->addSublayer(layer);
    return Compositor::renderTree(root, {100, 30}, 2, 0).qt().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(RecentContents, ALayerDrawnAgainShowsWhatItShowsDrawnAfresh)
{
    struct Case {
        const char* what;
        std::function<LayerRef()> first;          // drawn and kept
        std::function<void(Layer&)> change;       // then changed, undrawn (its kept pixels are stale)
        std::function<LayerRef()> later;          // a new layer drawn after it
    } cases[] = {
        {"the same label", [] { return label("Due today", ink); }, [](Layer&) {}, [] { return label("Due today", ink); }},
        {"a label looking as the first one does after its change", [] { return label("Due today", ink); },
         [](Layer& l) { static_cast<TextLayer&>(l).setText("Due later"); }, [] { return label("Due later", ink); }},
        {"a label looking as the first one did before its change", [] { return label("Due today", ink); },
         [](Layer& l) { static_cast<TextLayer&>(l).setText("Due later"); }, [] { return label("Due today", ink); }},
        {"another colour", [] { return label("Due today", ink); }, [](Layer&) {}, [] { return label("Due today", paper); }},
        {"a card recoloured", [] { return card(paper); },
         [](Layer& l) { static_cast<ShapeLayer&>(l).setFillColor(ink); }, [] { return card(ink); }},
        {"the same card", [] { return card(paper); }, [](Layer&) {}, [] { return card(paper); }},
        {"a card dashed", [] { return card(paper); }, [](Layer&) {}, [] { return dashedCard(paper); }},
        {"a card shaded", [] { return card(paper); }, [](Layer&) {}, [] { return shadedCard(paper); }},
        {"a card no longer shaded", [] { return shadedCard(paper); }, [](Layer&) {}, [] { return card(paper); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Compositor::forgetRecentContents();
        LayerRef first = c.first();
        drawn(first);
        c.change(*first);
        QImage later = drawn(c.later());
        Compositor::forgetRecentContents();
        QImage afresh = drawn(c.later());
        EXPECT_TRUE(later == afresh);
        EXPECT_FALSE(afresh.isNull());
    }
}

// A kept layer that starts to animate and leaves its tree goes with it: its transaction completes.
TEST(RecentContents, ALayerThatAnimatesAndLeavesItsTreeCompletesItsTransaction)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    Compositor::forgetRecentContents();
    auto root = Layer::make();
    root->setFrame({0, 0, 100, 30});
    LayerRef text = label("Fading", ink);
    root->addSublayer(text);
    Compositor compositor;
    compositor.setRoot(root);
    compositor.renderImage({100, 30}, 1, 0);
    int done = 0;
    {
        Transaction::Scope tx;
        Transaction::setAnimationDuration(10);
        Transaction::setCompletion([&] { ++done; });
        text->setOpacity(0);
    }
    text->removeFromSuperlayer();
    std::weak_ptr<Layer> watch = text;
    text.reset();
    compositor.renderImage({100, 30}, 1, 0.1);
    loop.runUntilIdle();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(done, 1);
    MainLoop::setMain(nullptr);
}

} // namespace
