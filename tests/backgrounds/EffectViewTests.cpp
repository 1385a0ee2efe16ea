/*
 * Draws click ripples, grain, the CRT layer and a custom effect off-screen and checks the
 * resulting pixels, saving several pictures to OVRA_RENDER_DIR. The ripple tests hand their own
 * moment to ClickRipples::draw, so they need neither a loop nor a clock; ripples() and covered()
 * turn a drawing into a count of touched pixels. The custom effect test instead runs the shared
 * main loop until an effect has been checked and compiled. It changes process-wide state on the
 * way, and puts the clock, the signals and the helper back as its last steps.
 */
#include "backgrounds/CRTLayer.h"
#include "backgrounds/ClickRipplesLayer.h"
#include "backgrounds/EffectChecks.h"
#include "backgrounds/EffectCompiles.h"
#include "backgrounds/EffectColors.h"
#include "backgrounds/GrainLayer.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "gpu/GpuContext.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "themes/services/OvraSignals.h"
#include "ui/Canvas.h"
#include "ui/Image.h"
#include "ui/views/ViewHost.h"
#include "ui/views/View.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ovra;

namespace {

SystemTime at(double seconds)
{
    // The sum is cast to whole ticks of SystemTime, so any fraction of a tick is dropped.
    return SystemTime{} + std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(seconds));
}

// The black background, clear tint, zero vignette and disabled grain keep other layers from
// shifting the colours a test reads. An empty `animation` is a valid choice: the ripples then use
// the style the tests call rings.
OverlayTheme themeWith(std::optional<AnimatedKind> animation, Color text = Color::white())
{
    OverlayTheme t;
    t.id = "test";
    t.background = ThemeBackground{background::Solid{Color::black(), 0}};
    t.parallax = false;
    t.cursorLight = false;
    t.accent = Color::rgb(0.3, 0.9, 0.8);
    t.text = text;
    t.animation = animation;
    t.tint = Color::clear();
    t.vignette = 0;
    t.grain = false;
    return t;
}

// The ripples at `now` on a transparent 400 × 300 canvas.
QImage ripples(const std::vector<ClickRipple>& list, const OverlayTheme& theme, double now)
{
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Canvas canvas(painter, {400, 300});
    ClickRipples::draw(canvas, list, theme, at(now));
    // The painter has to end here: the return value is made before local destructors run, so the
    // image would otherwise be handed out while still being painted on.
    painter.end();
    return image;
}

// Counts pixels with any alpha at all, so it only means something for an image that started
// transparent, as in ripples(). On an opaque background it would count the whole picture.
int covered(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

TEST(ClickRipples, DrawOnlyDuringTheirLife)
{
    OverlayTheme theme = themeWith(std::nullopt);
    // The ripple starts at 100, so the three moments below are ages of -0.1 s, 0.3 s and 1.4 s.
    // The end of the life is exclusive: at 1.4 s nothing may be left.
    std::vector<ClickRipple> one{{"a", {200, 150}, at(100)}};
    EXPECT_EQ(covered(ripples(one, theme, 99.9)), 0); // in the future
    EXPECT_GT(covered(ripples(one, theme, 100.3)), 0);
    EXPECT_EQ(covered(ripples(one, theme, 101.4)), 0); // exactly 1.4 s old
}

TEST(ClickRipples, GlitchBarsOnlyInTheFirstFortyFivePercent)
{
    // With a life of 1.4 s, 45% is 0.63 s. The two moments fall on either side of it: 0.3 s is
    // about 21% of the life and 0.7 s is 50%.
    OverlayTheme theme = themeWith(AnimatedKind::Scanlines);
    std::vector<ClickRipple> one{{"glitchy", {200, 150}, at(100)}};
    // The outline alone at 0.7 s is a thin frame; with the bars at 0.3 s more is covered even
    // though the outline is smaller then.
    int early = covered(ripples(one, theme, 100.3));
    int late = covered(ripples(one, theme, 100.7));
    EXPECT_GT(early, late);
    QImage image = ripples(one, theme, 100.3);
    ASSERT_TRUE(image.save(QString::fromStdString(std::string(OVRA_RENDER_DIR) + "/ripples-glitch.png")));
}

TEST(ClickRipples, EachStyleDrawsAndRendersToPictures)
{
    struct Case {
        const char* name;
        std::optional<AnimatedKind> kind;
    };
    for (Case c : {Case{"rings", std::nullopt}, Case{"sparks", AnimatedKind::Aurora}, Case{"water", AnimatedKind::Rain},
                   Case{"glitch", AnimatedKind::Scanlines}}) {
        // At 100.6 the first ripple is 0.6 s old and the second 0.2 s, so one picture shows the
        // style at two stages.
        std::vector<ClickRipple> list{{"r1", {120, 120}, at(100)}, {"r2", {280, 170}, at(100.4)}};
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(20, 24, 40));
        QPainter painter(&image);
        Canvas canvas(painter, {400, 300});
        ClickRipples::draw(canvas, list, themeWith(c.kind), at(100.6));
        painter.end();
        EXPECT_TRUE(image.save(QString::fromStdString(std::string(OVRA_RENDER_DIR) + "/ripples-" + c.name + ".png")));
        // The picture above is opaque everywhere, so covered() would count all of it; the ripples
        // are drawn again on a transparent canvas for the count.
        EXPECT_GT(covered(ripples(list, themeWith(c.kind), 100.6)), 100) << c.name;
    }
}

TEST(ClickRipples, ADarkTextThemeBlendsNormally)
{
    // Over white, additive drawing would leave it white; normal blending shows the accent.
    std::vector<ClickRipple> one{{"a", {200, 150}, at(100)}};
    // The theme's text colour picks the blending. Black text must leave a visible change on white,
    // while white text must leave the row exactly white, since adding light to full white is
    // clamped.
    for (bool darkText : {true, false}) {
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        Canvas canvas(painter, {400, 300});
        ClickRipples::draw(canvas, one, themeWith(std::nullopt, darkText ? Color::black() : Color::white()), at(100.2));
        painter.end();
        bool changed = false;
        // Scans 100 pixels of the row through the ripple's centre at (200, 150) and stops at the
        // first that is not opaque white.
        for (int x = 150; x < 250 && !changed; ++x)
            changed = image.pixel(x, 150) != qRgb(255, 255, 255);
        EXPECT_EQ(changed, darkText);
    }
}

// The grain copies one kept picture of its specks; whatever the size and scale (the picture
// replaced as they change, fractional sizes included), that lands on the pixels filling them would.
TEST(GrainLayer, DrawsTheSamePixelsAsItsSpecksFilled)
{
    // The reference drawing. Its count, hash seeds, speck size and opacities must agree with what
    // GrainLayer draws, or the pixel comparison below fails.
    auto specks = [](Canvas& canvas, Size size) {
        std::vector<Rect> dark, light;
        for (int i = 0; i < 6000; ++i) {
            Rect square{{size.width * elementHash(i, 7), size.height * elementHash(i, 8)}, {1.5, 1.5}};
            (elementHash(i, 9) > 0.5 ? dark : light).push_back(square);
        }
        // All dark specks go down before the light ones; where two overlap, the order decides the
        // blended colour.
        canvas.fillRects(dark, Color::black().opacity(0.06));
        canvas.fillRects(light, Color::white().opacity(0.25));
    };
    // The first size comes back after others have been used, so a picture kept for another size or
    // scale must not be reused for it. The fractional case is 333.5 × 1.5 = 500.25 by 201.25 × 1.5
    // = 301.875 pixels, whole in neither direction.
    struct Case {
        Size size;
        double scale;
    } cases[] = {{{640, 360}, 1}, {{640, 360}, 2}, {{333.5, 201.25}, 1.5}, {{640, 360}, 1}, {{1920, 1080}, 1}};
    for (const Case& c : cases) {
        auto backdrop = [] { return ColorView(Paint(Color::rgb(0.5, 0.45, 0.4))); };
        ViewHost grain([&] { return ZStack({backdrop(), GrainLayer()}); }, c.size);
        ViewHost filled([&] { return ZStack({backdrop(), CanvasView(specks)}); }, c.size);
        // Both hosts have the same backdrop, size, scale and time, so any difference comes from
        // how the specks are drawn. The images must be equal, not merely close.
        EXPECT_EQ(grain.renderImage(c.scale, 0).qt(), filled.renderImage(c.scale, 0).qt())
            << c.size.width << " x " << c.size.height << " at " << c.scale;
    }
}

TEST(CRTLayer, ScanlinesStripesVignetteAndAFaintFlicker)
{
    for (double t : {0.0, 0.1, 1.7, 123.4}) {
        EXPECT_GE(CRT::flicker(t), 0.012);
        EXPECT_LE(CRT::flicker(t), 0.024);
    }
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    Canvas canvas(painter, {300, 200});
    CRT::drawStatic(canvas, {300, 200});
    painter.end();
    // Same column, neighbouring rows: the vertical stripes and the vignette hardly differ between
    // the two, which leaves the scanline to explain the darker pixel.
    EXPECT_LT(qGray(image.pixel(150, 99)), qGray(image.pixel(150, 100))); // 99 is a scanline
    EXPECT_LT(qGray(image.pixel(2, 2)), qGray(image.pixel(151, 100)));   // the corners darker
    EXPECT_TRUE(image.save(QString::fromStdString(std::string(OVRA_RENDER_DIR) + "/crt.png")));

    ViewHost still([] { return CRTLayer(false, false); }, {300, 200});
    ViewHost flickering([] { return CRTLayer(true, false); }, {300, 200});
    // The two layers differ only in their first argument, so unequal pictures show that the
    // flicker reaches the pixels.
    EXPECT_NE(still.renderImage(1, 0).qt(), flickering.renderImage(1, 0).qt());
}

// A new effect shows liquid, is checked in a child, compiled in the background, then drawn.
TEST(CustomEffectBackground, LiquidUntilCheckedAndCompiledThenTheEffect)
{
    // Skipping returns at once, before any of the shared state below is touched.
    if (!GpuContext::available())
        GTEST_SKIP() << "no GPU";
    Settings::standard().remove("effectChecks");
    CustomEffectsTesting::resetCompileCache();
    CustomEffectsTesting::setHelperExecutable(OVRA_EXECUTABLE);
    OvraSignals::muted = true;
    OverlayTheme theme = themeWith(AnimatedKind::Custom);
    CustomEffect effect;
    effect.name = "Bands";
    // The sine moves the pattern by at most 0.1 / 4 of the width, which is 8 of 320 pixels.
    // Whatever t is, x from 8 to 32 stays red and x from 48 to 72 stays blue, so the pixels read
    // below (10, 20 and 60) never depend on the time.
    effect.source = "float4 effect(float2 uv, float2 p, float t, constant U &u) {\n"
                    "    float band = step(0.5, fract(uv.x * 4.0 + 0.1 * sin(t)));\n"
                    "    return float4(mix(float3(1, 0, 0), float3(0, 0.3, 1), band), 1.0);\n}\n";
    theme.customEffect = effect;
    OvraClock::override = at(800000000);
    auto& loop = static_cast<VirtualLoop&>(MainLoop::main());
    const std::string hash = CustomEffects::hash(effect.source);
    // The check times the effect: on a machine busy with other work even this one can read as too
    // slow. That verdict is the machine's, so it is cleared and the effect checked again.
    std::unique_ptr<ViewHost> shown;
    // Leaves at the first pass, or at a refusal for any reason other than slowness. The last
    // attempt's verdict stays stored and is judged after the loop.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Settings::standard().remove("effectChecks");
        CustomEffectsTesting::resetCompileCache();
        shown = std::make_unique<ViewHost>([theme] { return ThemeBackgroundView(theme, true, true); }, Size{320, 180});
        Image before = shown->renderImage(1, 0);
        // Liquid in the effect's place: no pure red or blue bands yet.
        Color first = before.pixel(20, 90);
        EXPECT_FALSE(first.red > 0.9 && first.blue < 0.1);
        EXPECT_TRUE(before.writePng(std::string(OVRA_RENDER_DIR) + "/custom-effect-before.png"));
        // Read before the loop is run, so a compile that lands during runUntil shows up as a
        // higher count.
        int ready = EffectCompiles::shared()->ready.get();
        auto failed = [&] {
            auto check = CustomEffects::savedCheck(hash);
            // A missing verdict is not a failure: while the check is still running the wait has to
            // go on.
            return check && !check->ok;
        };
        ASSERT_TRUE(loop.runUntil([&] { return EffectCompiles::shared()->ready.get() > ready || failed(); },
                                  std::chrono::hours(1), std::chrono::seconds(60)))
            << "neither compiled nor refused";
        // failed() comes first because it proves that a verdict exists; only then may it be
        // dereferenced. A refusal without text counts as not slow and ends the loop.
        if (!failed() || !CustomEffects::savedCheck(hash)->error.value_or("").starts_with("Too slow"))
            break;
    }
    ASSERT_TRUE(CustomEffects::savedCheck(hash) && CustomEffects::savedCheck(hash)->ok)
        << CustomEffects::savedCheck(hash).value_or(CheckResult{}).error.value_or("unchecked");
    ViewHost& host = *shown;
    Image after = host.renderImage(1, 0);
    Color red = after.pixel(10, 90), blue = after.pixel(60, 90);
    EXPECT_GT(red.red, 0.9);
    EXPECT_LT(red.blue, 0.1);
    EXPECT_GT(blue.blue, 0.9);
    EXPECT_TRUE(after.writePng(std::string(OVRA_RENDER_DIR) + "/custom-effect.png"));
    // The override, the muting and the helper are process-wide and would otherwise carry over into
    // later tests.
    OvraClock::override.reset();
    OvraSignals::muted = false;
    CustomEffectsTesting::setHelperExecutable(std::nullopt);
}

} // namespace
