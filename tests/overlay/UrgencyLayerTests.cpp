// The urgency light rendered off screen at moments around the start, read back pixel by pixel.
#include "overlay/UrgencyLayer.h"
#include "platform/OvraClock.h"
#include "platform/VirtualLoop.h"
#include "ui/Image.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

using namespace ovra;

namespace {

class UrgencyLayerRender : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override
    {
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }

    // The layer `seconds` after the start (negative: before), on black.
    QImage at(double seconds, bool light, const std::string& name, Size size = {480, 300})
    {
        SystemTime start = loop.now() + std::chrono::hours(1);
        OvraClock::override = start + std::chrono::duration_cast<Duration>(Seconds(seconds));
        Color accent = Color::rgb(0.2, 0.6, 1.0);
        ViewHost host([=] { return ZStack({ColorView(Color::black()), UrgencyLayer({start}, accent, light)}); }, size);
        host.update();
        loop.runUntilIdle();
        host.update();
        std::string dir = (std::filesystem::current_path() / "png").string();
        std::filesystem::create_directories(dir);
        host.writePng(dir + "/urgency-" + name + ".png", 1, 0);
        return host.renderImage(1, 0).qt().convertToFormat(QImage::Format_RGB32);
    }

    static int blue(const QImage& image, int x, int y) { return qBlue(image.pixel(x, y)); }

    // The column of the middle row that is brightest.
    static int brightestColumn(const QImage& image)
    {
        int best = 0, column = 0;
        for (int x = 0; x < image.width(); ++x)
            if (blue(image, x, image.height() / 2) > best) {
                best = blue(image, x, image.height() / 2);
                column = x;
            }
        return column;
    }

    VirtualLoop loop;
};

} // namespace

TEST_F(UrgencyLayerRender, DarkUntilTheLastMinuteThenTheCornersGlowAndTheCentreStaysClear)
{
    QImage early = at(-90, false, "minus-90");
    for (int y = 0; y < early.height(); y += 7)
        for (int x = 0; x < early.width(); x += 7)
            ASSERT_EQ(early.pixel(x, y) & 0xffffff, 0u) << x << "," << y;

    QImage near = at(-30, false, "minus-30");
    EXPECT_GT(blue(near, 0, 0), 4) << "a corner glows";
    EXPECT_GT(blue(near, 479, 299), 4);
    EXPECT_EQ(blue(near, 240, 150), 0) << "the middle stays clear";
    EXPECT_GT(blue(near, 0, 0), blue(near, 60, 40)) << "brighter toward the edge";
}

TEST_F(UrgencyLayerRender, TheSweepCrossesInOnePointSixSeconds)
{
    struct Case {
        double seconds;
        bool light;
        std::optional<double> band; // where the band is, as a share of the width: 1.8 u − 0.4
    };
    const Case cases[] = {
        {0.8, false, 0.5}, {0.8, true, 0.5}, {0.56, false, 0.23}, {0.96, true, 0.68}, {1.7, false, std::nullopt}, {5, true, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string name = (c.light ? "light-" : "dark-") + std::to_string(int(c.seconds * 1000)) + "ms";
        SCOPED_TRACE(name);
        QImage image = at(c.seconds, c.light, name);
        if (c.band) {
            EXPECT_NEAR(brightestColumn(image), *c.band * 480, 8);
        } else {
            // No band and no flash: the middle is clear, only the edges glow.
            EXPECT_EQ(blue(image, 240, 150), 0);
            EXPECT_GT(blue(image, 0, 150), 0);
        }
    }
    // A dark theme flashes at the start; a light one doesn't.
    EXPECT_GT(blue(at(0.05, false, "dark-flash"), 20, 150), blue(at(0.05, true, "light-flash"), 20, 150));
}

// Early in the last minute the light is faint: from the middle of the left edge inwards its blue
// falls by a few levels over hundreds of pixels. Undithered, each level is a ring of one value and
// the mean of a 16-pixel block jumps by half a level or more where a ring ends; dithered, the
// means fall smoothly, a fraction of a level from block to block.
TEST_F(UrgencyLayerRender, TheFaintLightIsDitheredNotBanded)
{
    QImage faint = at(-30, false, "minus-30-full", {1920, 1080});
    constexpr int block = 16, top = 540 - 16, bottom = 540 + 16;
    auto mean = [&](int x0) {
        double sum = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = x0; x < x0 + block; ++x)
                sum += blue(faint, x, y);
        return sum / (block * (bottom - top));
    };
    // The light fades out 0.3 of the screen's width from the centre.
    const int clear = 960 - 576;
    ASSERT_GE(mean(0), 1.5) << "the light shows at the edge";
    double steepest = 0;
    int at = 0;
    for (int x = 0; x + 2 * block <= clear; x += block) {
        double step = std::abs(mean(x + block) - mean(x));
        if (step > steepest) {
            steepest = step;
            at = x;
        }
    }
    EXPECT_LT(steepest, 0.4) << "the blue jumps by " << steepest << " levels between the blocks at " << at << " and "
                             << at + block;
}
