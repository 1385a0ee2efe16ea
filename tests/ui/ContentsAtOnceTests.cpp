// The contents a whole frame needs are drawn several at once before it is drawn; the frame must be
// the one drawn with them one after another, first and after changes.
#include "ui/Compositor.h"
#include "ui/Layer.h"
#include "ui/ShapeLayer.h"
#include "ui/TextLayer.h"

#include "platform/VirtualLoop.h"

#include <QImage>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ovra;

namespace {

constexpr Size canvas{480, 360};

// A board of cards: rounded plates, borders, texts (some alike), a clipped column that hides some.
struct Board {
    LayerRef root = Layer::make();
    std::vector<std::shared_ptr<ShapeLayer>> plates;
    std::vector<std::shared_ptr<TextLayer>> titles;

    Board()
    {
        root->setFrame({0, 0, canvas.width, canvas.height});
        root->setBackgroundColor(Color::white(0.1));
        auto column = Layer::make();
        column->setFrame({10, 10, 460, 300});
        column->setMasksToBounds(true);
        root->addSublayer(column);
        for (int i = 0; i < 24; ++i) {
            Rect frame{double(i % 4) * 115, double(i / 4) * 70 - 20, 105.5, 60};
            auto card = Layer::make();
            card->setFrame(frame);
            auto plate = ShapeLayer::make();
            plate->setFrame({0, 0, frame.width, frame.height});
            plate->setPath(Path::roundedRect({0, 0, frame.width, frame.height}, 10, true));
            plate->setFillColor(Color::rgb(0.2 + 0.1 * (i % 3), 0.4, 0.7).opacity(0.4));
            plate->setStrokeColor(Color::white(1, 0.3));
            card->addSublayer(plate);
            auto title = TextLayer::make();
            title->setFrame({8, 8, 90, 18});
            TextStyle style;
            style.fill = Color::white();
            title->setStyle(style);
            title->setText(i % 2 ? "Plan" : "Note " + std::to_string(i));
            card->addSublayer(title);
            column->addSublayer(card);
            plates.push_back(plate);
            titles.push_back(title);
        }
    }
};

class ContentsAtOnceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        threads = QThreadPool::globalInstance()->maxThreadCount();
    }
    void TearDown() override
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        MainLoop::setMain(nullptr);
    }
    // The frame with one thread (every contents drawn as the frame reaches it) and with several.
    static QImage frame(Board& board, Compositor& compositor, QImage& target, int threads, double t)
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        compositor.render(target, 1, t);
        return target.copy();
    }
    VirtualLoop loop;
    int threads = 1;
};

TEST_F(ContentsAtOnceTest, AFrameDrawnAtOnceIsTheFrameDrawnInTurn)
{
    Board inTurn, atOnce;
    Compositor one, several;
    one.setRoot(inTurn.root);
    several.setRoot(atOnce.root);
    QImage a(int(canvas.width), int(canvas.height), QImage::Format_ARGB32_Premultiplied);
    QImage b = a.copy();
    EXPECT_EQ(frame(inTurn, one, a, 1, 0), frame(atOnce, several, b, 6, 0));
    EXPECT_EQ(one.counters().contentsDrawn, several.counters().contentsDrawn);

    // Changes to some cards: their contents are drawn afresh, the others kept.
    for (Board* board : {&inTurn, &atOnce})
        for (int i = 0; i < 24; i += 3) {
            board->plates[std::size_t(i)]->setFillColor(Color::rgb(0.9, 0.3, 0.2).opacity(0.6));
            board->titles[std::size_t(i)]->setText("Changed " + std::to_string(i));
        }
    EXPECT_EQ(frame(inTurn, one, a, 1, 0.1), frame(atOnce, several, b, 6, 0.1));
    EXPECT_EQ(one.counters().contentsDrawn, several.counters().contentsDrawn);

    // Off screen, the same.
    Board first, second;
    QThreadPool::globalInstance()->setMaxThreadCount(6);
    Image whole = Compositor::renderTree(first.root, canvas, 2, 0);
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    EXPECT_EQ(whole.qt(), Compositor::renderTree(second.root, canvas, 2, 0).qt());
}

} // namespace
