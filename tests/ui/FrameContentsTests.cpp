#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/LayerCache.h"
#include "ui/PixelBlend.h"
#include "ui/QtBridge.h"
#include "ui/Resampler.h"

#include "platform/VirtualLoop.h"

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

using namespace ovra;

namespace {

// How much red rises a column (green a row) in a ramp `n` pixels long, staying below 255.
int stepFor(int n) { return std::min(8, 220 / std::max(n - 1, 1)); }

// A frame as a producer hands it over: premultiplied BGRA, row 0 at the top, red rising a step a
// column and green a step a row from 16, so a bilinear resample of it is again a plane.
QImage rampFrame(int w, int h, int alpha = 255)
{
    int sx = stepFor(w), sy = stepFor(h);
    QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(frame.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int r = (16 + sx * x) * alpha / 255, g = (16 + sy * y) * alpha / 255;
            line[x] = std::uint32_t(alpha) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | 0x20u * alpha / 255;
        }
    }
    return frame;
}

// The ramp's value at a target pixel when `src` source pixels cover `dst` target pixels.
double rampAt(int pixel, int src, int dst)
{
    double u = std::clamp((pixel + 0.5) * src / dst - 0.5, 0.0, double(src - 1));
    return 16 + stepFor(src) * u;
}

class FrameContentsTest : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
};

} // namespace

// A GPU frame drawn at 1:1 is copied exactly; scaled, every pixel lies on the resampled plane;
// translucent, it is composited over what is below; and the contents cache is never used.
TEST_F(FrameContentsTest, FramesAreDrawnUnscaledOrResampledPixelExact)
{
    struct Case {
        const char* name;
        QSize frame;
        Size layer; // points
        double scale;
        int alpha;
        double opacity;
    };
    const Case cases[] = {
        {"1:1", {24, 16}, {24, 16}, 1, 255, 1},
        {"1:1 at scale 2", {48, 32}, {24, 16}, 2, 255, 1},
        {"half size, doubled", {12, 8}, {24, 16}, 1, 255, 1},
        {"upscaled unevenly", {10, 7}, {24, 16}, 1, 255, 1},
        {"downscaled", {30, 20}, {12, 8}, 1, 255, 1},
        {"translucent frame", {12, 8}, {24, 16}, 1, 128, 1},
        {"faded opaque frame", {24, 16}, {24, 16}, 1, 255, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = Layer::make();
        root->setFrame({0, 0, 40, 30});
        root->setBackgroundColor(Color::rgb(0, 0, 1));
        auto layer = Layer::make();
        layer->setFrame({4, 6, c.layer.width, c.layer.height});
        layer->setOpacity(c.opacity);
        layer->setContents(Image::frame(rampFrame(c.frame.width(), c.frame.height(), c.alpha),
                                        c.alpha == 255 ? FrameAlpha::Opaque : FrameAlpha::Translucent, c.scale));
        root->addSublayer(layer);
        Compositor compositor;
        compositor.setRoot(root);
        QImage target = makeSurface(int(40 * c.scale), int(30 * c.scale));
        compositor.render(target, c.scale, 0);
        EXPECT_EQ(compositor.counters().contentsDrawn, 1u) << "only the root's background is cached";
        EXPECT_FALSE(layer->cache().hasContents);
        int w = int(c.layer.width * c.scale), h = int(c.layer.height * c.scale);
        int ox = int(4 * c.scale), oy = int(6 * c.scale);
        double cover = (c.alpha / 255.0) * c.opacity;
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                QRgb p = target.pixel(ox + x, oy + y);
                double red = rampAt(x, c.frame.width(), w) * cover;
                double green = rampAt(y, c.frame.height(), h) * cover;
                double blue = 0x20 * cover + 255 * (1 - cover);
                worst = std::max({worst, int(std::lround(std::fabs(qRed(p) - red))), int(std::lround(std::fabs(qGreen(p) - green))),
                                  int(std::lround(std::fabs(qBlue(p) - blue)))});
                ASSERT_EQ(qAlpha(p), 255) << x << "," << y;
            }
        bool exact = c.frame.width() == w && c.alpha == 255 && c.opacity == 1;
        EXPECT_LE(worst, exact ? 0 : 2);
        // Nothing spills outside the layer.
        EXPECT_EQ(target.pixel(ox - 1, oy), qRgb(0, 0, 255));
        EXPECT_EQ(target.pixel(ox + w, oy + h - 1), qRgb(0, 0, 255));
        EXPECT_EQ(target.pixel(ox, oy + h), qRgb(0, 0, 255));
    }
}

// A frame inside a clipping layer and a damaged region writes no pixel outside either.
TEST_F(FrameContentsTest, FramesKeepToClipsAndDamage)
{
    auto root = Layer::make();
    root->setFrame({0, 0, 40, 40});
    root->setBackgroundColor(Color::rgb(0, 0, 1));
    auto clip = Layer::make();
    clip->setFrame({10, 10, 20, 20});
    clip->setMasksToBounds(true);
    root->addSublayer(clip);
    auto layer = Layer::make();
    layer->setFrame({-10, -10, 40, 40});
    layer->setContents(Image::frame(rampFrame(20, 20), FrameAlpha::Opaque));
    clip->addSublayer(layer);
    auto dot = Layer::make();
    dot->setFrame({0, 0, 2, 2});
    dot->setBackgroundColor(Color::white());
    root->addSublayer(dot);
    Compositor compositor;
    compositor.setRoot(root);
    QImage target = makeSurface(40, 40);
    compositor.renderDamaged(target, 1, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            bool inside = x >= 10 && x < 30 && y >= 10 && y < 30;
            if (!inside && !(x < 2 && y < 2))
                ASSERT_EQ(target.pixel(x, y), qRgb(0, 0, 255)) << x << "," << y;
        }
    // A new frame redraws the clipped area only, and matches a whole render.
    layer->setContents(Image::frame(rampFrame(20, 20).mirrored(true, false), FrameAlpha::Opaque));
    auto damage = compositor.renderDamaged(target, 1, 0);
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_LE(damage[0].width * damage[0].height, 22.0 * 22);
    EXPECT_TRUE(Compositor::renderTree(root, {40, 40}, 1, 0).qt() == target);
}

TEST(Resampler, HalfSizeFrameDoublesOntoThePlane)
{
    QImage out = resampled(rampFrame(96, 54), {192, 108});
    ASSERT_EQ(out.size(), QSize(192, 108));
    for (int y = 0; y < 108; y += 7)
        for (int x = 0; x < 192; x += 5) {
            EXPECT_NEAR(qRed(out.pixel(x, y)), rampAt(x, 96, 192), 1) << x << "," << y;
            EXPECT_NEAR(qGreen(out.pixel(x, y)), rampAt(y, 54, 108), 1) << x << "," << y;
        }
}

// Noise resampled to sizes whose rows end off the eight-column step matches the bilinear formula
// pixel for pixel (the vector path gathers its columns; a wrong index or weight shows at once; the
// last case is large enough to be written past the caches, its rows starting off the 32-byte step).
TEST(Resampler, EveryPixelIsTheBilinearMixOfItsFourSources)
{
    const std::pair<QSize, QSize> cases[] = {{{37, 23}, {83, 51}}, {{64, 36}, {128, 72}}, {{50, 40}, {21, 13}},
                                             {{2, 9}, {19, 5}},    {{1, 1}, {9, 3}},      {{161, 126}, {1283, 1001}}};
    for (auto [from, to] : cases) {
        SCOPED_TRACE(std::to_string(from.width()) + "x" + std::to_string(from.height()) + " to " +
                     std::to_string(to.width()) + "x" + std::to_string(to.height()));
        QImage frame(from, QImage::Format_ARGB32_Premultiplied);
        std::uint32_t seed = 12345;
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                std::uint32_t a = seed >> 24, c = seed >> 8;
                frame.setPixel(x, y, qRgba(int((c & 0xff) * a / 255), int(((c >> 8) & 0xff) * a / 255),
                                           int(((c >> 16) & 0xff) * a / 255), int(a)));
            }
        QImage out = resampled(frame, to);
        auto sample = [](int pixel, int src, int dst, int& i, int& f) {
            double u = std::clamp((pixel + 0.5) * src / dst - 0.5, 0.0, double(src - 1));
            i = std::min(int(u), std::max(src - 2, 0));
            f = src == 1 ? 0 : int(std::lround((u - i) * 256));
        };
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x) {
                int sx, fx, sy, fy;
                sample(x, from.width(), to.width(), sx, fx);
                sample(y, from.height(), to.height(), sy, fy);
                int sx1 = std::min(sx + 1, from.width() - 1), sy1 = std::min(sy + 1, from.height() - 1);
                for (int shift : {0, 8, 16, 24}) {
                    auto at = [&](int px, int py) { return int((frame.pixel(px, py) >> shift) & 0xff); };
                    int top = (at(sx, sy) * (256 - fx) + at(sx1, sy) * fx) >> 8;
                    int bottom = (at(sx, sy1) * (256 - fx) + at(sx1, sy1) * fx) >> 8;
                    int expected = (top * (256 - fy) + bottom * fy) >> 8;
                    ASSERT_EQ(int((out.pixel(x, y) >> shift) & 0xff), expected) << x << "," << y << " shift " << shift;
                }
            }
    }
}

namespace {

// Random premultiplied pixels, every alpha among them.
QImage noiseFrame(int w, int h, std::uint32_t seed)
{
    QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            std::uint32_t a = seed >> 24, c = seed >> 8;
            frame.setPixel(x, y, qRgba(int((c & 0xff) * a / 255), int(((c >> 8) & 0xff) * a / 255),
                                       int(((c >> 16) & 0xff) * a / 255), int(a)));
        }
    return frame;
}

// A translucent 200×150 target with a different pixel everywhere.
QImage patternedTarget()
{
    QImage image = makeSurface(200, 150);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qPremultiply(qRgba((x * 7) % 256, (y * 5) % 256, 90, (x + 2 * y) % 256)));
    return image;
}

} // namespace

// A frame enlarged through a coverage mask gives exactly what enlarging it whole and blending the
// result through the mask gives, faded or not, within a clip, the mask placed off the frame's origin,
// translucent or opaque (whose rows of full coverage are written straight).
TEST(Resampler, AMaskedEnlargementMatchesEnlargingThenBlending)
{
    QImage translucent = noiseFrame(23, 17, 777), opaque = translucent.copy();
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 0; x < opaque.width(); ++x)
            opaque.setPixel(x, y, opaque.pixel(x, y) | 0xff000000u);
    const QRectF dst(11, 9, 23 * 8, 17 * 8);
    const QPoint maskAt(14, 12);
    QImage mask(170, 120, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.translate(-maskAt);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(20.5, 15.25, 150, 100), 28, 28);
        mp.fillPath(shape, Qt::black);
        mp.fillRect(QRect(30, 40, 200, 30), Qt::black); // rows covered right across
    }
    QRegion clip = QRegion(0, 0, 120, 150) + QRegion(130, 40, 70, 60);
    for (const QImage* frame : {&translucent, &opaque})
        for (double opacity : {1.0, 0.55}) {
            SCOPED_TRACE(::testing::Message() << (frame == &opaque ? "opaque " : "translucent ") << opacity);
            QImage expected = patternedTarget(), actual = patternedTarget();
            QImage enlarged = makeSurface(200, 150);
            drawFrame(enlarged, *frame, dst, QRegion(enlarged.rect()), 1, true);
            blendMasked(expected, enlarged.copy(QRect(maskAt, mask.size())), mask, maskAt, clip, opacity);
            drawFrameMasked(actual, *frame, dst, mask, maskAt, clip, opacity);
            ASSERT_TRUE(actual == expected);
        }
}

// A reduced image enlarged straight onto a target within part of where it lies gives exactly what
// enlarging it whole and blending that gives there (the shadows kept reduced rely on it): enlarged
// or at 1:1, faded or not, its place off the target's origin.
TEST(Resampler, EnlargingOntoATargetMatchesEnlargingThenBlending)
{
    struct Case {
        const char* name;
        QSize reduced;
        int factor;
        int origin; // of the enlargement within the whole image
        double opacity;
    };
    const Case cases[] = {
        {"six times, past the edges", {30, 26}, 6, -4, 1},
        {"six times, faded", {30, 26}, 6, -4, 0.6},
        {"twice", {70, 60}, 2, 0, 0.85},
        {"one to one", {150, 120}, 1, 0, 1},
        {"one to one, faded", {150, 120}, 1, 0, 0.3},
    };
    const QSize whole(150, 120);
    const QPoint at(23, 17); // the whole image's place on the target
    const QRegion clip = (QRegion(30, 20, 40, 50) + QRegion(90, 100, 100, 30)) & QRect(at, whole);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage reduced = noiseFrame(c.reduced.width(), c.reduced.height(), 4242);
        const QRectF placed(c.origin, c.origin, double(c.reduced.width()) * c.factor, double(c.reduced.height()) * c.factor);
        QImage enlarged = makeSurface(whole.width(), whole.height());
        drawFrame(enlarged, reduced, placed, QRegion(enlarged.rect()), 1, true);
        QImage expected = patternedTarget(), actual = patternedTarget();
        blendImage(expected, enlarged, at, clip, c.opacity);
        drawFrameOver(actual, reduced, placed.translated(at), clip, c.opacity);
        ASSERT_TRUE(actual == expected);
        EXPECT_FALSE(actual == patternedTarget()) << "nothing was drawn";
    }
}
