/*
 * Tests the GLSL of the built-in backgrounds by drawing it and reading the pixels back. The
 * shader's hash, noise, fbm and fog are repeated here in C++, noise built on the hash, fbm on
 * noise and the fog on the hash alone, so a formula changed in the shader has to change here too.
 * Most other tests start from baseUniforms, alter a few fields, and compare whole images or count
 * pixels. The GLSL sources and the pictures of each kind are written under OVRA_RENDER_DIR, where
 * they can be looked at after a run.
 */
#include "backgrounds/BuiltInShaders.h"
#include "backgrounds/ShaderPipelines.h"
#include "backgrounds/ShaderUniforms.h"
#include "gpu/GpuContext.h"
#include "gpu/GpuProgram.h"
#include "gpu/GpuTarget.h"
#include "ui/Image.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace ovra;

namespace {

// The shared helpers on the CPU, in single precision as the GPU runs them.
// How close the last evaluations came to a wrap of the hash's final fract: there a rounding
// difference of one unit (the GPU fuses multiply-adds) flips 0.999 to 0.001, so such pixels say
// nothing about the formula.
thread_local float nearestWrap = 1;
// Rounds down as GLSL's fract does, so a negative input still lands in 0 to 1: -0.25 gives 0.75.
float fractf(float x) { return x - std::floor(x); }
float hashCpu(float px, float py)
{
    // The three values are the fractions of p.x, p.y and p.x again. The products mix them, and
    // their sum is added to all three before the last product.
    float vx = fractf(px * 0.1031f), vy = fractf(py * 0.1031f), vz = fractf(px * 0.1031f);
    float d = vx * (vy + 33.33f) + vy * (vz + 33.33f) + vz * (vx + 33.33f);
    vx += d, vy += d, vz += d;
    float h = (vx + vy) * vz;
    // Keeps the smallest distance to a whole number over all hashes since the caller last set it
    // to 1; h = 12.999 leaves 0.001. One noise value feeds in four hashes and one fbm value
    // twenty.
    nearestWrap = std::min(nearestWrap, std::abs(h - std::round(h)));
    return fractf(h);
}
// Blends the hashes of the four lattice corners around the point. The weights are a quintic that
// is 0 at one corner, 0.5 halfway and 1 at the next, and flat at both ends, so neighbouring cells
// join without a crease.
float noiseCpu(float px, float py)
{
    float ix = std::floor(px), iy = std::floor(py), fx = px - ix, fy = py - iy;
    float wx = fx * fx * fx * (fx * (fx * 6 - 15) + 10), wy = fy * fy * fy * (fy * (fy * 6 - 15) + 10);
    float a = hashCpu(ix, iy), b = hashCpu(ix + 1, iy), c = hashCpu(ix, iy + 1), d = hashCpu(ix + 1, iy + 1);
    float ab = a + (b - a) * wx, cd = c + (d - c) * wx;
    return ab + (cd - ab) * wy;
}
// Adds five layers of noise weighted 0.5, 0.25 and so on down to 0.03125. The weights sum to
// 0.96875, so the result stays below 1 and fits a colour channel without clipping.
float fbmCpu(float px, float py)
{
    float s = 0, a = 0.5f;
    for (int i = 0; i < 5; ++i) {
        s += a * noiseCpu(px, py);
        // Turns the point by a fixed angle (0.8² + 0.6² = 1), scales it by 2.02 and moves it, so
        // the lattices of the layers don't line up. Both new coordinates are needed before either
        // old one is overwritten.
        float nx = (0.8f * px - 0.6f * py) * 2.02f + 17, ny = (0.6f * px + 0.8f * py) * 2.02f + 17;
        px = nx, py = ny;
        a *= 0.5f;
    }
    return s;
}

// The fog on the CPU, for a pixel centre of a w × h target.
float fogCpu(float fx, float fy, float w, float h, float t, float urgency, float pad)
{
    // Speeds are given for a height of 1117 and scale with the target. Full urgency thins the fog
    // to 0.4 of its strength.
    float design = h / 1117, thin = 1 - 0.6f * urgency;
    // How far the clouds have parted, easing out over a pad of 0 to 5 and staying at 1 after that.
    // For a pad of 2, part is 0.4 and rest 0.6, so apart is 1 - 0.216 = 0.784; a negative pad
    // leaves them where they are.
    float part = pad >= 0 ? std::min(pad, 5.0f) / 5 : 0, rest = 1 - part, apart = 1 - rest * rest * rest;
    float a = 0;
    for (int i = 0; i < 7; ++i) {
        // The second hash argument picks the property and the first the cloud, so each cloud keeps
        // its speed, size, start and height from frame to frame without any stored state.
        float speed = (6 + 10 * hashCpu(i, 21)) * design, bw = w * (0.6f + 0.6f * hashCpu(i, 22)),
              bh = h * (0.12f + 0.15f * hashCpu(i, 23)), span = w + bw;
        float v = hashCpu(i, 24) * span + t * speed;
        // Wraps the drift within the target's width plus the cloud's own, so x runs from -bw to w:
        // a cloud leaves wholly on the right before it comes in again on the left.
        float x = v - span * std::trunc(v / span) - bw;
        // Clouds left of the middle are pushed left and the others right, by half the width once
        // fully apart.
        x += (x + bw / 2 - w / 2 < 0 ? -1 : 1) * w / 2 * apart;
        float y = h * (0.3f + 0.65f * hashCpu(i, 25));
        float dx = (fx - (x + bw / 2)) / (bw / 2), dy = (fy - y) / (bh / 2);
        float k = 0.12f * thin * std::max(0.0f, 1 - std::sqrt(dx * dx + dy * dy));
        // Lays each cloud over the ones before it, so the total nears 1 but never passes it. The
        // fog is white and premultiplied, so this one value stands for all four channels.
        a += k * (1 - a);
    }
    return a;
}

ShaderUniforms baseUniforms(ShaderKind kind)
{
    ShaderUniforms u;
    u.kind = int(kind);
    u.c1 = {0.10f, 0.15f, 0.45f, 1};
    u.c2 = {0.55f, 0.10f, 0.45f, 1};
    u.accent = {0.30f, 0.90f, 0.80f, 1};
    u.time = 40;
    return u;
}

// A failed snapshot is recorded as a test failure, and a blank 1 × 1 image takes its place so that
// the caller can carry on without reading an empty result.
Image render(const ShaderUniforms& u, int w = 96, int h = 54)
{
    auto image = ShaderPipelines::snapshot(u, w, h);
    EXPECT_TRUE(image);
    return image ? *image : Image::blank(1, 1);
}

int channel(QRgb p, int c) { return c == 0 ? qRed(p) : c == 1 ? qGreen(p) : c == 2 ? qBlue(p) : qAlpha(p); }

// In premultiplied colour no channel can exceed alpha; a pixel that breaks this would come out too
// bright when laid over something.
bool premultipliedEverywhere(const Image& image)
{
    const QImage& q = image.qt();
    for (int y = 0; y < q.height(); ++y)
        for (int x = 0; x < q.width(); ++x) {
            QRgb p = q.pixel(x, y);
            if (qRed(p) > qAlpha(p) || qGreen(p) > qAlpha(p) || qBlue(p) > qAlpha(p))
                return false;
        }
    return true;
}

int count(const Image& image, auto predicate)
{
    const QImage& q = image.qt();
    int n = 0;
    for (int y = 0; y < q.height(); ++y)
        for (int x = 0; x < q.width(); ++x)
            n += predicate(q.pixel(x, y)) ? 1 : 0;
    return n;
}

} // namespace

TEST(BuiltInShaders, EveryProgramPassesTheReferenceValidator)
{
    std::string dir = std::string(OVRA_RENDER_DIR) + "/glsl";
    std::system(("mkdir -p " + dir).c_str());
    auto check = [&](const std::string& name, const std::string& source) {
        std::string path = dir + "/" + name;
        // The stream is a temporary, so the file is closed and complete before the validator opens
        // it. The extension in the name tells the validator which stage it reads.
        std::ofstream(path) << source;
        std::string command = "glslangValidator " + path + " 2>&1";
        FILE* out = popen(command.c_str(), "r");
        // Inside a lambda this leaves only the lambda, so the other programs are still checked.
        ASSERT_TRUE(out);
        std::string text;
        char buffer[512];
        // Reads to the end of the output before pclose, which waits for the validator and returns
        // its exit status; 0 means the source was accepted.
        while (std::fgets(buffer, sizeof buffer, out))
            text += buffer;
        EXPECT_EQ(pclose(out), 0) << name << ":\n" << text;
    };
    check("background.vert", BuiltInShaders::vertex());
    for (int k = 0; k < shaderKindCount; ++k)
        check(std::string(shaderKindName(ShaderKind(k))) + ".frag", BuiltInShaders::fragment(ShaderKind(k)));
}

// Draws the three helpers into one channel each and compares every pixel with the C++ version. The
// swizzle to bgra makes the hash arrive in qRed, noise in qGreen and fbm in qBlue. The large time
// moves the points far from the origin, where single precision is coarser.
TEST(BuiltInShaders, SharedHelpersMatchTheirCpuReference)
{
    const std::string fragment = "#version 300 es\nprecision highp float;\nprecision highp int;\n" +
                                 BuiltInShaders::uniformBlock() + BuiltInShaders::helpers() + R"(
out vec4 o;
void main() {
    vec2 p = gl_FragCoord.xy * vec2(0.37, 0.29) + u.time;
    o = vec4(hash(p), noise(p), fbm(p), 1.0).bgra;
})";
    auto program = GpuProgram::build(BuiltInShaders::vertex(), fragment);
    ASSERT_TRUE(program);
    ASSERT_TRUE(GpuContext::makeCurrent());
    GpuTarget target;
    ASSERT_TRUE(target.bind(64, 48));
    ShaderUniforms u;
    u.time = 1234.5f;
    drawFullScreen(*program, &u, sizeof u);
    auto image = target.read();
    ASSERT_TRUE(image);
    int worst[3] = {};
    int skipped = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // The centre of a pixel lies at x + 0.5, as gl_FragCoord has it. The same scale and
            // offset as in the fragment above must be used, or the two sides sample different
            // points.
            float px = (x + 0.5f) * 0.37f + 1234.5f, py = (y + 0.5f) * 0.29f + 1234.5f;
            QRgb pixel = image->qt().pixel(x, y);
            auto value = [&](int c) {
                return c == 0 ? hashCpu(px, py) : c == 1 ? noiseCpu(px, py) : fbmCpu(px, py);
            };
            for (int c = 0; c < 3; ++c) {
                // Reset for each channel, and read only after value(c) has run, so that it covers
                // just the hashes behind this one number.
                nearestWrap = 1;
                int expected = int(std::lround(value(c) * 255));
                if (nearestWrap < 0.005f) {
                    ++skipped;
                    continue;
                }
                worst[c] = std::max(worst[c], std::abs(channel(pixel, c) - expected));
            }
        }
    EXPECT_LE(worst[0], 2) << "hash";
    EXPECT_LE(worst[1], 2) << "noise";
    EXPECT_LE(worst[2], 2) << "fbm";
    // At most a tenth of the 64 × 48 × 3 = 9216 samples may be left out; otherwise the comparison
    // could pass by skipping nearly everything.
    EXPECT_LT(skipped, 64 * 48 * 3 / 10);
}

TEST(BuiltInShaders, FogMatchesItsFrameValuesOnTheCpu)
{
    const float w = 160, h = 90;
    // Before the start, while the clouds are parting, and fully apart. The light is off because
    // fogCpu has no term for it.
    for (float pad : {-1.0f, 2.0f, 5.0f}) {
        ShaderUniforms u = baseUniforms(ShaderKind::Fog);
        u.time = 917.25f;
        u.urgency = pad >= 0 ? 0.4f : 0;
        u.pad = pad;
        u.light = 0;
        Image image = render(u, int(w), int(h));
        int worst = 0;
        for (int y = 0; y < int(h); ++y)
            for (int x = 0; x < int(w); ++x) {
                int expected = int(std::lround(fogCpu(x + 0.5f, y + 0.5f, w, h, u.time, u.urgency, pad) * 255));
                QRgb p = image.qt().pixel(x, y);
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(channel(p, c) - expected));
            }
        EXPECT_LE(worst, 2) << "pad " << pad;
    }
}

TEST(BuiltInShaders, KindsKeepTheirOpacityAndValidPremultipliedColour)
{
    for (int k = 0; k < shaderKindCount; ++k) {
        auto kind = ShaderKind(k);
        for (float urgency : {0.0f, 1.0f}) {
            ShaderUniforms u = baseUniforms(kind);
            u.urgency = urgency;
            u.pad = urgency > 0 ? 0.3f : -1;
            // The light is on and urgency is tried at both ends, so added brightness would show up
            // here as colour above alpha.
            u.light = 1;
            Image image = render(u);
            EXPECT_TRUE(premultipliedEverywhere(image)) << shaderKindName(kind);
            // An opaque kind must cover all 96 × 54 = 5184 pixels. A translucent one must leave
            // some pixel fully clear, except Nebula and Aurora, for which only the colour rule
            // above is tested.
            int opaque = count(image, [](QRgb p) { return qAlpha(p) == 255; });
            if (!translucent(kind))
                EXPECT_EQ(opaque, 96 * 54) << shaderKindName(kind);
            else if (kind != ShaderKind::Nebula && kind != ShaderKind::Aurora)
                EXPECT_GT(count(image, [](QRgb p) { return qAlpha(p) == 0; }), 0) << shaderKindName(kind);
        }
    }
}

TEST(BuiltInShaders, RainDrawsForFourAndEveryUnknownKind)
{
    ShaderUniforms u = baseUniforms(ShaderKind::Rain);
    Image rain = render(u);
    for (int raw : {-1, 9, 1000}) {
        u.kind = raw;
        EXPECT_EQ(render(u), rain) << raw;
    }
    EXPECT_EQ(ShaderPipelines::drawnKind(-1), ShaderKind::Rain);
    // A known number keeps its own kind; only those outside the range fall back to Rain.
    EXPECT_EQ(ShaderPipelines::drawnKind(3), ShaderKind::Ink);
}

TEST(BuiltInShaders, SynthwaveAndFogIgnoreTheThemesColours)
{
    for (ShaderKind kind : {ShaderKind::Synthwave, ShaderKind::Fog}) {
        ShaderUniforms u = baseUniforms(kind);
        // The comparison holds with the light off; nothing is said here about the colours of a lit
        // frame.
        u.light = 0;
        Image a = render(u);
        u.c1 = {0.9f, 0.9f, 0.1f, 1};
        u.c2 = {0.1f, 0.9f, 0.2f, 1};
        u.accent = {1, 0.2f, 0.1f, 1};
        EXPECT_EQ(render(u), a) << shaderKindName(kind);
    }
    ShaderUniforms fog = baseUniforms(ShaderKind::Fog);
    fog.light = 0;
    Image white = render(fog);
    // White in premultiplied form means that red, green and blue equal alpha. An empty picture
    // would pass this too, so the next line asks for at least one visible pixel.
    EXPECT_EQ(count(white, [](QRgb p) { return qRed(p) != qAlpha(p) || qGreen(p) != qAlpha(p) || qBlue(p) != qAlpha(p); }), 0);
    EXPECT_GT(count(white, [](QRgb p) { return qAlpha(p) > 0; }), 0);
}

TEST(BuiltInShaders, RowZeroIsTheTop)
{
    // Synthwave: dark violet sky at the top, the ground's dark purple at the bottom edge.
    Image synth = render(baseUniforms(ShaderKind::Synthwave), 160, 90);
    QRgb top = synth.qt().pixel(5, 0);
    EXPECT_LT(qRed(top), 40);
    EXPECT_GT(qBlue(top), qRed(top));
    // Silk: c2 at the top, c1 at the bottom.
    ShaderUniforms silk = baseUniforms(ShaderKind::Silk);
    silk.c1 = {1, 0, 0, 1};
    silk.c2 = {0, 0, 1, 1};
    // A black accent adds no red or blue of its own, which leaves the two channels to tell c1 from
    // c2.
    silk.accent = {0, 0, 0, 1};
    Image s = render(silk, 160, 90);
    EXPECT_GT(qBlue(s.qt().pixel(80, 1)), qRed(s.qt().pixel(80, 1)));
    EXPECT_GT(qRed(s.qt().pixel(80, 88)), qBlue(s.qt().pixel(80, 88)));
}

TEST(BuiltInShaders, CursorLightAndStartEffects)
{
    ShaderUniforms u = baseUniforms(ShaderKind::Liquid);
    u.light = 0;
    Image dark = render(u);
    u.light = 1;
    EXPECT_NE(render(u), dark);
    // Before the start there is no start effect; just after it the core and ring show.
    ShaderUniforms before = baseUniforms(ShaderKind::Liquid);
    before.pad = -1;
    ShaderUniforms atStart = before;
    atStart.pad = 0;
    EXPECT_EQ(render(atStart), render(before)); // the envelopes are 0 at the start itself
    ShaderUniforms after = before;
    after.pad = 0.5f;
    EXPECT_NE(render(after), render(before));
}

TEST(ShaderPipelines, WarmUpReadiesEveryKind)
{
    ShaderPipelines::warmUp();
    // Warm-up goes on after the call returns, so ready() can only be judged once it has finished;
    // a timeout ends the test here.
    ASSERT_TRUE(ShaderPipelinesTesting::waitForWarmUp(60));
    for (int k = 0; k < shaderKindCount; ++k)
        EXPECT_TRUE(ShaderPipelines::ready(ShaderKind(k))) << k;
    // The program the warm-up published is the one handed out from then on.
    EXPECT_EQ(ShaderPipelines::pipeline(ShaderKind::Ink), ShaderPipelines::ready(ShaderKind::Ink));
}

TEST(ShaderPipelines, WritesEveryKindAsAPicture)
{
    // One sheet of the nine over dark grey (translucent kinds show what they cover), calm and at
    // the start.
    QImage sheets[2] = {QImage(1440, 810, QImage::Format_ARGB32_Premultiplied),
                        QImage(1440, 810, QImage::Format_ARGB32_Premultiplied)};
    for (auto& sheet : sheets)
        sheet.fill(QColor(0x20, 0x20, 0x20));
    auto place = [&](int sheet, int k, const Image& image) {
        QPainter painter(&sheets[sheet]);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Places kind k in a grid of three columns, at half the size it was drawn: k = 5 goes to
        // column 2, row 1, at (960, 270). The painter ends with this call, so no painter is open
        // on a sheet when it is saved.
        painter.drawImage(QRect((k % 3) * 480, (k / 3) * 270, 480, 270), image.qt());
    };
    for (int k = 0; k < shaderKindCount; ++k) {
        ShaderUniforms u = baseUniforms(ShaderKind(k));
        u.light = 1;
        u.time = 123.4f;
        auto image = ShaderPipelines::snapshot(u, 960, 540);
        ASSERT_TRUE(image);
        std::string path = std::string(OVRA_RENDER_DIR) + "/" + shaderKindName(ShaderKind(k)) + ".png";
        EXPECT_TRUE(image->writePng(path));
        place(0, k, *image);
        // The start moment, half a second in, urgency full.
        u.pad = 0.5f;
        u.urgency = 1;
        image = ShaderPipelines::snapshot(u, 960, 540);
        ASSERT_TRUE(image);
        image->writePng(std::string(OVRA_RENDER_DIR) + "/" + shaderKindName(ShaderKind(k)) + "-start.png");
        place(1, k, *image);
    }
    sheets[0].save(QString(OVRA_RENDER_DIR) + "/sheet.png");
    sheets[1].save(QString(OVRA_RENDER_DIR) + "/sheet-start.png");
}
