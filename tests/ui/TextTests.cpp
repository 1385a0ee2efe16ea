#include "ui/Compositor.h"
#include "ui/AttributedText.h"
#include "ui/Text.h"
#include "ui/TextLayer.h"
#include "ui/FrameClock.h"

#include <QFont>

#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

using namespace ovra;

namespace {

TextStyle style(double size, FontDesign design = FontDesign::Default)
{
    TextStyle s;
    s.font = Font::system(size, FontWeight::Regular, design);
    return s;
}

} // namespace

TEST(Font, EveryDesignResolvesToAnInstalledFamily)
{
    EXPECT_GT(fonts::registerInstalled(), 0);
    for (auto design : {FontDesign::Default, FontDesign::Rounded, FontDesign::Serif, FontDesign::Monospaced}) {
        Font f = Font::system(20, FontWeight::Regular, design);
        EXPECT_EQ(f.qt().family().toStdString(), f.resolvedFamily());
    }
    EXPECT_NE(fonts::familyFor(FontDesign::Serif), fonts::familyFor(FontDesign::Default));
}

TEST(Text, MeasurementFollowsSizeWidthAndLineLimit)
{
    Size small = measureText("Meeting in 5 minutes", style(13));
    Size big = measureText("Meeting in 5 minutes", style(26));
    EXPECT_NEAR(big.width / small.width, 2, 0.15);
    EXPECT_GT(big.height, small.height);

    // A narrow width wraps into more lines; a line limit cuts them and truncates.
    std::string longText = "The quarterly planning review moves to the large room on the third floor";
    TextLayout wrapped(longText, style(16), 120);
    EXPECT_GT(wrapped.lineCount(), 2);
    EXPECT_LE(wrapped.size().width, 120.01);
    TextStyle limited = style(16);
    limited.lineLimit = 1;
    TextLayout one(longText, limited, 120);
    EXPECT_EQ(one.lineCount(), 1);
    EXPECT_TRUE(one.isTruncated());
    EXPECT_LE(one.size().width, 120.01);
    TextLayout fits("Standup", limited, 120);
    EXPECT_FALSE(fits.isTruncated());
}

TEST(Text, ShrinksToFitDownToTheMinimumScale)
{
    TextStyle s = style(40);
    s.lineLimit = 1;
    double natural = TextLayout("Design review", s).size().width;
    s.minimumScale = 0.5;
    TextLayout shrunk("Design review", s, natural * 0.75);
    EXPECT_FALSE(shrunk.isTruncated());
    EXPECT_NEAR(shrunk.appliedScale(), 0.75, 0.03);
    TextLayout floor("Design review", s, natural * 0.3);
    EXPECT_DOUBLE_EQ(floor.appliedScale(), 0.5);
    EXPECT_TRUE(floor.isTruncated());
}

TEST(Text, MonospacedDigitsKeepCountdownsSteady)
{
    TextStyle s = style(30);
    double ones = TextLayout("11:11", s).size().width, zeros = TextLayout("00:00", s).size().width;
    EXPECT_GT(zeros - ones, 1) << "proportional digits of the default face differ";
    s.font.monospacedDigits = true;
    EXPECT_NEAR(TextLayout("11:11", s).size().width, TextLayout("00:00", s).size().width, 0.01);
}

TEST(Text, TrackingWidensAndUppercaseChangesTheText)
{
    TextStyle s = style(20);
    double plain = TextLayout("agenda", s).size().width;
    s.tracking = 4;
    EXPECT_NEAR(TextLayout("agenda", s).size().width, plain + 6 * 4, 2);
    TextStyle upper = style(20);
    upper.textCase = TextCase::Upper;
    EXPECT_GT(TextLayout("agenda", upper).size().width, plain);
}

TEST(TextLayer, DrawsAlignedTextAndRedrawsWhenTheStringChanges)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    auto root = Layer::make();
    root->setFrame({0, 0, 200, 40});
    root->setBackgroundColor(Color::white());
    auto label = TextLayer::make();
    label->setFrame({0, 0, 200, 40});
    TextStyle s = style(30);
    s.alignment = TextAlignment::Trailing;
    label->setStyle(s);
    label->setText("10:00");
    root->addSublayer(label);
    Compositor compositor;
    compositor.setRoot(root);

    auto inkColumns = [](const Image& image) {
        int first = -1, last = -1;
        for (int x = 0; x < image.pixelWidth(); ++x)
            for (int y = 0; y < image.pixelHeight(); ++y)
                if (image.pixel(x, y).red < 0.5) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return std::pair{first, last};
    };
    auto [first, last] = inkColumns(compositor.renderImage({200, 40}, 1, mediaTime()));
    EXPECT_GT(first, 100) << "trailing text sits at the right";
    EXPECT_GT(last, 185);

    auto drawn = compositor.counters().contentsDrawn;
    label->setText("1");
    auto [first2, last2] = inkColumns(compositor.renderImage({200, 40}, 1, mediaTime()));
    EXPECT_EQ(compositor.counters().contentsDrawn, drawn + 1);
    EXPECT_GT(first2, first + 30) << "the shorter string was not redrawn";
    MainLoop::setMain(nullptr);
}

TEST(TextLayoutWidth, TextLaidOutAtItsOwnWidthStaysOneLine)
{
    // Qt's line breaker measured "until start" at 15 points wider than its advances add up to.
    for (double size : {11.0, 13.0, 15.0, 17.0, 20.0}) {
        TextStyle style;
        style.font = Font::system(size);
        for (const char* text : {"until start", "since start", "Return to join", "Snooze 5 min"}) {
            double ideal = TextLayout(AttributedText(text), style, std::nullopt).size().width;
            for (double extra : {0.0, 0.004, 0.3, 0.99})
                EXPECT_EQ(TextLayout(AttributedText(text), style, ideal + extra).lineCount(), 1)
                    << text << " at " << size << " in " << ideal + extra;
            EXPECT_GT(TextLayout(AttributedText(text), style, ideal * 0.6).lineCount(), 1) << text << " at " << size;
        }
    }
}
