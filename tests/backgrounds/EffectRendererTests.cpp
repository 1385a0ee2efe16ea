/*
 * Renders small frames with EffectRenderer and reads the pixels back to check passes, kept
 * textures and colours. A test compiles an effect, then draws it one or more times with the same
 * State, which carries the textures from one frame to the next. Other tests check the shared
 * texture pool with a fake clock, and pictures from the asset store through a replacement and a
 * removal. The pool, the image cache and the asset store are shared by the whole process, so the
 * tests that use them clear the pool and the cache first.
 */
#include "backgrounds/EffectCompiled.h"
#include "backgrounds/EffectRenderer.h"
#include "backgrounds/ShaderUniforms.h"
#include "backgrounds/TexturePool.h"
#include "backgrounds/EffectImages.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "platform/AssetStore.h"
#include "gpu/GpuContext.h"
#include "gpu/GpuTarget.h"
#include "ui/Image.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>

using namespace ovra;

namespace {

// Feedback and display are worked out from the source and overwrite what the caller set; the other
// options, such as hdr, bloom and images, pass through. `extra` goes in front of the effect, for
// helpers or a display stage.
CustomEffects::Compiled compile(const std::string& body, EffectOptions options, const std::string& extra = "")
{
    std::string source = extra + "float4 effect(float2 uv, float2 p, float t, constant U &u) { " + body + " }";
    CustomEffect e;
    e.source = source;
    EffectOptions derived = e.renderOptions();
    options.feedback = derived.feedback;
    options.display = derived.display;
    return CustomEffects::makeCompiled(source, options);
}

// Draws one frame at w × h and reads it back (premultiplied ARGB).
QImage draw(const CustomEffects::Compiled& c, EffectRenderer::State& state, int w, int h, ShaderUniforms u = {})
{
    // A new target for each frame, so anything that survives between two draws must come from
    // `state`.
    GpuTarget target;
    // The target has to be bound before encoding. These checks are EXPECT because ASSERT can't be
    // used in a function that returns a value.
    EXPECT_TRUE(target.bind(w, h));
    EXPECT_TRUE(EffectRenderer::encode(u, c, w, h, state));
    auto image = target.read();
    // The deep copy doesn't depend on `image`, which is gone after the return. A failed read gives
    // a null QImage.
    return image ? image->qt().copy() : QImage();
}

class Renderer : public testing::Test {
protected:
    // A skip in SetUp keeps the test body from running. preparePost is reached only when a GPU is
    // available.
    void SetUp() override
    {
        if (!GpuContext::available() || !EffectRenderer::preparePost())
            GTEST_SKIP() << "no GPU";
    }
};

TEST_F(Renderer, APlainEffectIsOnePassAndKeepsNoTextures)
{
    auto c = compile("return float4(uv.x, 0.5, 0, 1);", {});
    EffectRenderer::State state;
    QImage frame = draw(c, state, 16, 8);
    // The count belongs to the latest encode, so it has to be read before another frame is drawn.
    EXPECT_EQ(EffectRenderer::lastPassCount(), 1);
    // With no feedback, HDR, bloom or display stage, nothing needs to be kept for the next frame.
    EXPECT_TRUE(state.scene.empty() && state.bloom.empty() && !state.view);
    EXPECT_NEAR(qGreen(frame.pixel(3, 3)), 128, 1);
    EXPECT_LT(qRed(frame.pixel(0, 0)), qRed(frame.pixel(15, 0)));
}

TEST_F(Renderer, FeedbackSeesThePreviousFrameAndKeepsItAcrossAResize)
{
    // Adds a quarter to red and alpha in each frame, so the red value tells how many frames have
    // built up: 64, 128, then 191.
    auto c = compile("return u.prev(uv) + float4(0.25, 0, 0, 0.25);", {});
    ASSERT_TRUE(c.options.feedback);
    EffectRenderer::State state;
    EXPECT_NEAR(qRed(draw(c, state, 8, 8).pixel(4, 4)), 64, 1);  // the first frame sees transparent black
    EXPECT_NEAR(qRed(draw(c, state, 8, 8).pixel(4, 4)), 128, 1); // the second sees the first
    // One texture holds the previous frame while the other is drawn, since a pass can't read the
    // texture it writes to.
    EXPECT_EQ(state.scene.size(), 2u);
    QImage resized = draw(c, state, 12, 10);
    EXPECT_NEAR(qRed(resized.pixel(6, 5)), 191, 1); // the old frame resampled, not a blank one
    EXPECT_EQ(state.scene[0].width, 12);
    state.reset();
    EXPECT_TRUE(state.scene.empty());
    // Resetting drops the textures but not the fact that the effect uses feedback.
    EXPECT_TRUE(state.feedback);
}

TEST_F(Renderer, HdrWithoutBloomIsSceneAndComposite)
{
    EffectOptions o;
    o.hdr = true;
    // A red of 3.0 would be clipped at 1 in an ordinary 8-bit target, so the scene must be kept in
    // a format with more range until the composite.
    auto c = compile("return float4(3.0, 0.2, 0.1, 1);", o);
    EffectRenderer::State state;
    QImage frame = draw(c, state, 8, 8);
    EXPECT_EQ(EffectRenderer::lastPassCount(), 2);
    EXPECT_TRUE(state.bloom.empty());
    // The shoulder rolls the hot red off below white and keeps its hue.
    QRgb p = frame.pixel(2, 2);
    EXPECT_GT(qRed(p), 200);
    EXPECT_LT(qGreen(p), qRed(p));
}

TEST_F(Renderer, BloomRunsNineSmallPassesAndLightsTransparentNeighbours)
{
    EffectOptions o;
    o.bloom = 1;
    // A hard-edged disc of radius 0.08 on transparent black, so light outside it can only come
    // from the bloom.
    auto c = compile("float d = length(uv - 0.5); return d < 0.08 ? float4(1, 1, 1, 1) : float4(0);", o);
    EffectRenderer::State state;
    QImage frame = draw(c, state, 64, 64);
    // Nine bloom passes between the scene and the composite.
    EXPECT_EQ(EffectRenderer::lastPassCount(), 11);
    ASSERT_EQ(state.bloom.size(), 5u);
    // Each level halves the one before: a width of 64 gives 32, 16, 8, 4 and 2.
    EXPECT_EQ(state.bloom[0].width, 32);
    EXPECT_EQ(state.bloom[4].width, 2);
    // The pixel's centre is about 0.16 from the middle in uv, twice the disc's radius.
    int alpha = qAlpha(frame.pixel(32, 42)); // transparent in the scene, beside the bright disc
    EXPECT_GT(alpha, 0);
    EXPECT_LT(alpha, 255);

    // Halving a width of 1 would give 0, which is no valid texture size, so the levels must stop
    // at 1 while the height still shrinks.
    EffectRenderer::State narrow;
    draw(c, narrow, 1, 40);
    ASSERT_EQ(narrow.bloom.size(), 5u);
    for (const PooledTexture& level : narrow.bloom)
        EXPECT_EQ(level.width, 1);
}

TEST_F(Renderer, ADisplayStageDrawsFromTheState)
{
    // The effect writes red and the display stage shows that red as green, so a green frame proves
    // that the display stage drew it from the stored state.
    auto c = compile("return float4(0.5, 0, 0, 1);", {},
                     "float4 display(float2 uv, float2 p, float t, constant U &u) { return float4(0, u.prev(uv).r, 0, 1); }\n");
    ASSERT_TRUE(c.displayPipeline && c.options.display);
    EffectRenderer::State state;
    QImage frame = draw(c, state, 8, 8);
    EXPECT_NEAR(qGreen(frame.pixel(4, 4)), 128, 1);
    EXPECT_EQ(qRed(frame.pixel(4, 4)), 0);
    EXPECT_TRUE(state.view);
}

// At namespace scope, so the clock lambda can read it without a capture.
double fakeNow = 0;

TEST_F(Renderer, ThePoolKeepsTwentyFourAndAgesOut)
{
    TexturePool& pool = TexturePool::shared();
    // The pool is shared, so textures left by earlier tests would spoil the counts.
    pool.clear();
    TexturePool::setClockForTesting([] { return fakeNow; });
    fakeNow = 1000;
    std::vector<PooledTexture> taken;
    // 25 different widths, 4 to 28, one more than the pool keeps; a later take can then ask for
    // one particular texture by its size.
    for (int i = 0; i < 25; ++i)
        taken.push_back(pool.take(4 + i, 4));
    pool.give(taken);
    EXPECT_EQ(pool.freeCount(), 24);
    EXPECT_NE(pool.take(5, 4).id, 0u); // the second given survives; the first (4 × 4) went
    // The drop from 24 to 23 shows that the texture came out of the pool and wasn't newly made.
    EXPECT_EQ(pool.freeCount(), 23);
    fakeNow += 61;
    // The argument is evaluated first: take clears out the aged textures, then give returns the
    // new one, which leaves 1.
    pool.give({pool.take(100, 100)});
    EXPECT_EQ(pool.freeCount(), 1); // the old ones went at that take
    // The clock is shared too, so the fake one must not stay in place for later tests.
    TexturePool::setClockForTesting(nullptr);
    pool.clear();
}

} // namespace

namespace {

// One flat colour over the whole picture, so the result doesn't depend on where or how it is
// sampled.
std::string square(const char* fill)
{
    return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
                       "<rect width=\"64\" height=\"64\" fill=\"") +
           fill + "\"/></svg>";
}

} // namespace

// "asset:" pictures come from the asset store; a replaced asset is read again, a removed one is gone.
TEST_F(Renderer, AssetPicturesAreTheStoresAndFollowItsChanges)
{
    installThemeBackground(nullptr);
    // Starts without cached pictures, so the first frame has to read from the store.
    Images::shared().clear();
    ASSERT_TRUE(AssetStore::add("tile", "Tile", square("#ff0000"), std::nullopt, std::nullopt).ok);
    EffectOptions options;
    // The position in this list is the index given to u.img: 0 is the stored tile, 1 an asset that
    // was never added.
    options.images = {"asset:tile", "asset:none"};
    // Adding the two pictures shows that the missing one contributes no visible blue to the red
    // tile.
    auto c = compile("return u.img(0, uv) + u.img(1, uv);", options);
    EffectRenderer::State state;
    // Draws a new frame at each call with the same compiled effect and state, so a change in the
    // store has to show without compiling again.
    auto at = [&](int x, int y) {
        QImage frame = draw(c, state, 16, 8);
        return frame.pixel(x, y);
    };
    QRgb first = at(8, 4);
    EXPECT_GT(qRed(first), 240);
    EXPECT_LT(qBlue(first), 10);
    EXPECT_TRUE(Images::shared().isMissing("asset:none")) << "an asset that isn't stored";

    // Adding under an id already in use replaces the picture; the next frame must turn from red to
    // blue.
    ASSERT_TRUE(AssetStore::add("tile", "Tile", square("#0000ff"), std::nullopt, std::nullopt).ok);
    QRgb replaced = at(8, 4);
    EXPECT_LT(qRed(replaced), 10);
    EXPECT_GT(qBlue(replaced), 240);

    // After the removal neither colour may remain, so the cached blue picture has to be dropped as
    // well.
    AssetStore::remove("tile");
    QRgb removed = at(8, 4);
    EXPECT_LT(qRed(removed), 10);
    EXPECT_LT(qBlue(removed), 10);
    EXPECT_TRUE(Images::shared().isMissing("asset:tile"));
    Images::shared().clear();
}
