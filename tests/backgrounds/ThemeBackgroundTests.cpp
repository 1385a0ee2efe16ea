/*
 * Renders theme backgrounds off screen and checks single pixels or whole pictures. Most tests
 * build a theme with plain, which turns the extras off so that the pixels come from the one part
 * under test, and take its picture with render. Where a kind could go to either of two drawers,
 * the background is compared with a picture made from that drawer's own layer. Some tests change
 * globals (the canvas switch, the missing pipeline, the clock) and set them back afterwards, as
 * those outlive the test.
 */
#include "backgrounds/AnimatedLayer.h"
#include "backgrounds/ShaderKind.h"
#include "backgrounds/ShaderLayer.h"
#include "backgrounds/ShaderPipelines.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "platform/OvraClock.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace ovra;

namespace {

constexpr Size viewSize{320, 180};

// Draws at one pixel per point, so the pixel positions in the tests are also points of the view.
// The view is kept by value in the host's builder.
Image render(View view, Size size = viewSize)
{
    ViewHost host([view] { return view; }, size);
    return host.renderImage(1, 0);
}

// Tint, vignette, grain, parallax and cursor light are off, since any of them would change the
// pixels compared. Accent and text stay set because the animated layers are drawn in them.
OverlayTheme plain(ThemeBackground background)
{
    OverlayTheme t;
    t.id = "test";
    t.background = background;
    t.accent = Color::rgb(0.3, 0.9, 0.8);
    t.text = Color::white();
    t.tint = Color::clear();
    t.vignette = 0;
    t.grain = false;
    t.parallax = false;
    t.cursorLight = false;
    return t;
}

// The tolerance applies to each channel by itself, alpha included; the default allows two and a
// half steps of 8-bit colour for rounding in the blends.
bool near(Color a, Color b, double tolerance = 2.5 / 255)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

std::string describe(Color c)
{
    return std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue) + " " + std::to_string(c.alpha);
}

} // namespace

TEST(ThemeBackgroundView, StacksBaseTintAndVignetteInOrder)
{
    OverlayTheme t = plain({ThemeBackground::Solid{Color::rgb(1, 0, 0), 0.5}});
    t.tint = Color::rgb(0, 0, 1, 0.5);
    Image image = render(ThemeBackgroundView(t, false, false));
    // Red, half black over it, then half blue over that.
    EXPECT_TRUE(near(image.pixel(160, 90), Color::rgb(0.25, 0, 0.5))) << describe(image.pixel(160, 90));
    t.vignette = 1;
    // The usual 320 × 180 view reaches only about 184 points from its centre, all of it within the
    // clear part. Here the pixel at x = 2 is 1198 points from the centre, past the end of the
    // shade.
    Image vignetted = render(ThemeBackgroundView(t, false, false), {2400, 200});
    EXPECT_TRUE(near(vignetted.pixel(1200, 100), Color::rgb(0.25, 0, 0.5))); // clear within 250 points
    EXPECT_TRUE(near(vignetted.pixel(2, 100), Color::rgb(0, 0, 0))) << describe(vignetted.pixel(2, 100)); // black beyond 1150
}

TEST(ThemeBackgroundView, GradientAngleAndEmptyLayers)
{
    // At 90 degrees the first colour is on the left and the second on the right.
    OverlayTheme t = plain({ThemeBackground::Gradient{Color::rgb(1, 0, 0), Color::rgb(0, 0, 1), 90, 0}});
    Image image = render(ThemeBackgroundView(t, false, false));
    EXPECT_GT(image.pixel(1, 90).red, 0.95);
    EXPECT_GT(image.pixel(318, 90).blue, 0.95);
    // Layers present but empty: no base, only the centre shade over nothing.
    t.layers = std::vector<PictureLayer>{};
    Image layered = render(ThemeBackgroundView(t, false, false));
    EXPECT_LT(layered.pixel(1, 90).red, 0.05);
    EXPECT_GT(layered.pixel(160, 90).alpha, 0.3); // the shade's black at the centre
}

TEST(ThemeBackgroundView, BlurOutsideALiveWindowIsFlatGreyUnderItsDim)
{
    OverlayTheme t = plain({ThemeBackground::Blur{0.5}});
    Image image = render(ThemeBackgroundView(t, false, false));
    // The grey is 0.2. The dim of 0.5 leaves half of it in the top row, 0.1, and the bottom row is
    // darker, with a quarter left, 0.05.
    EXPECT_TRUE(near(image.pixel(160, 0), Color::white(0.1), 3.0 / 255)) << describe(image.pixel(160, 0));
    EXPECT_TRUE(near(image.pixel(160, 179), Color::white(0.2 * 0.25), 3.0 / 255)) << describe(image.pixel(160, 179));
}

// Which drawer a kind goes to, on pixels: the still background equals the shader's still frame
// or the canvas's drawing, and differs from the other.
TEST(ThemeBackgroundView, KindsGoToTheirDrawerWithAndWithoutCanvasEffects)
{
    struct Row {
        AnimatedKind kind;
        bool gpu, gpuWithCanvasEffects;
    };
    // Rain stays with the shader under either setting and Scanlines with the canvas, so the table
    // also shows that the switch moves only the kinds it should.
    const Row rows[] = {
        {AnimatedKind::Aurora, true, false}, {AnimatedKind::Fog, true, false}, {AnimatedKind::Synthwave, true, false},
        {AnimatedKind::Starfield, true, false}, {AnimatedKind::Rain, true, true}, {AnimatedKind::Scanlines, false, false},
    };
    OverlayTheme t = plain({ThemeBackground::Solid{Color::black(), 0}});
    for (bool canvasEffects : {false, true}) {
        ShaderKindTesting::setCanvasEffects(canvasEffects);
        for (const Row& r : rows) {
            t.animation = r.kind;
            Image whole = render(ThemeBackgroundView(t, false, false));
            // The black view beneath matches the theme's solid black base, so both pictures are
            // blended over the same colour and can be compared exactly.
            Image canvas = render(ZStack({ColorView(Color::black()), AnimatedLayer(r.kind, false, std::nullopt, {t.accent, t.text})}));
            bool gpu = canvasEffects ? r.gpuWithCanvasEffects : r.gpu;
            std::string name(rawValue(r.kind));
            if (gpu) {
                // Looked up while the switch is set as for this round. If the kind had no shader
                // then, value() would throw instead of letting a wrong picture through.
                Image shader = render(ZStack({ColorView(Color::black()), ShaderLayer(*shaderKindFromRaw(int(shaderKind(r.kind).value())), t, false, std::nullopt)}));
                EXPECT_EQ(whole, shader) << name << " canvas effects " << canvasEffects;
                EXPECT_NE(whole, canvas) << name;
            } else {
                EXPECT_EQ(whole, canvas) << name << " canvas effects " << canvasEffects;
            }
        }
    }
    ShaderKindTesting::setCanvasEffects(false);
}

TEST(ShaderLayer, WithoutTheGpuALiquidThemeShowsTheAuroraCanvas)
{
    OverlayTheme t = plain({ThemeBackground::Solid{Color::black(), 0}});
    // The switch covers just the one render: left on, it would take the shader away from later
    // tests in this process.
    ShaderLayerTesting::setPipelineUnavailable(true);
    Image fallback = render(ZStack({ColorView(Color::black()), ShaderLayer(ShaderKind::Liquid, t, false, std::nullopt)}));
    ShaderLayerTesting::setPipelineUnavailable(false);
    Image aurora = render(ZStack({ColorView(Color::black()), AnimatedLayer(AnimatedKind::Aurora, false, std::nullopt, {t.accent, t.text})}));
    EXPECT_EQ(fallback, aurora);
}

TEST(ShaderLayer, AStillFrameOfAOnePointViewIsOnePixelWide)
{
    OverlayTheme t = plain({ThemeBackground::Solid{Color::black(), 0}});
    // An almost opaque pixel in the only column shows that the frame didn't shrink to nothing on
    // so narrow a view.
    Image image = render(ShaderLayer(ShaderKind::Liquid, t, false, std::nullopt), {1, 40});
    EXPECT_GT(image.pixel(0, 20).alpha, 0.99);
}

TEST(ThemeBackgroundView, RendersTheDesignedThemes)
{
    // Room for twelve cells of 480 × 270, four across and three down.
    QImage sheet(1920, 810, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::black);
    int index = 0;
    for (const OverlayTheme& theme : OverlayTheme::designed()) {
        for (bool animate : {false, true}) {
            ViewHost host([&] { return ThemeBackgroundView(theme, false, animate); }, {960, 540});
            std::string path = std::string(OVRA_RENDER_DIR) + "/theme-" + theme.id + (animate ? "-animate" : "") + ".png";
            EXPECT_TRUE(host.writePng(path, 1, 0)) << path;
            // Only the animated pictures go on the sheet, and only the first twelve; a further
            // theme still gets its own two files.
            if (animate && index < 12) {
                QPainter painter(&sheet);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                // The cell follows from the index: the sixth picture, index 5, goes to column 5 %
                // 4 = 1 and row 5 / 4 = 1, at 480, 270.
                painter.drawImage(QRect((index % 4) * 480, (index / 4) * 270, 480, 270), host.renderImage(1, 0).qt());
                ++index;
            }
        }
    }
    sheet.save(QString(OVRA_RENDER_DIR) + "/themes-sheet.png");
}

// A drifting picture moves and grows within its margin: at every moment of the drift, on screens
// of three shapes, it reaches every edge, so no strip of what lies beneath shows. The picture is
// drawn alone (no fog or tint over it) so that an uncovered edge stays clear or dimmed black.
TEST(ThemeBackgroundView, DriftingPicturesCoverTheScreenAtEveryOffset)
{
    auto saved = OvraClock::override;
    const SystemTime origin = SystemTime(std::chrono::seconds(1800000000));
    for (const char* id : {"zen", "space"}) {
        OverlayTheme theme = OverlayTheme::named(id);
        auto* picture = std::get_if<ThemeBackground::Image>(&theme.background.kind);
        ASSERT_TRUE(picture && picture->drift) << id;
        // Copies the picture out of the designed theme into a plain one; the drift set on the
        // picture comes along with it.
        OverlayTheme alone = plain({*picture});
        for (Size size : {Size{320, 180}, Size{320, 200}, Size{420, 180}}) {
            int bare = 0;
            std::string first;
            // Every 11 s over 15 minutes: the scale's, the sideways and the upward swings all pass
            // their extremes several times.
            for (int k = 0; k < 82; ++k) {
                // The pinned clock makes each moment repeatable; the view must be made with
                // animation on, or it would not drift.
                OvraClock::override = origin + std::chrono::seconds(11 * k);
                Image drawn = render(ThemeBackgroundView(alone, false, true), size);
                int w = drawn.pixelWidth(), h = drawn.pixelHeight();
                // Counts a pixel as bare if something shows through it or if its three channels
                // together stay under 6/255, as the black beneath would.
                auto black = [&](int x, int y) {
                    Color c = drawn.pixel(x, y);
                    return c.alpha < 0.99 || c.red + c.green + c.blue < 6.0 / 255;
                };
                // Looks at every sixth pixel of the left and right edges, then of the top and
                // bottom ones. Only a bare pixel raises the count, and only the first is noted for
                // the message.
                for (int y = 0; y < h; y += 6)
                    for (int x : {0, w - 1})
                        if (black(x, y) && bare++ == 0)
                            first = std::to_string(11 * k) + " s at " + std::to_string(x) + ", " + std::to_string(y);
                for (int x = 0; x < w; x += 6)
                    for (int y : {0, h - 1})
                        if (black(x, y) && bare++ == 0)
                            first = std::to_string(11 * k) + " s at " + std::to_string(x) + ", " + std::to_string(y);
            }
            EXPECT_EQ(bare, 0) << id << " on " << size.width << " × " << size.height << ": black edge pixels, first "
                               << first;
        }
    }
    OvraClock::override = saved;
}
