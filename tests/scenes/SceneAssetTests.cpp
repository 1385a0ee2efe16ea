/*
 * Follows one stored SVG from AssetStore through ThemeImages into a captured scene frame, then
 * replaces it under the same name and removes it. The steps build on each other: the frame must
 * hold the very bitmap the lookup gave, and the later lookups must not return what the earlier
 * ones cached.
 */
#include "platform/AssetStore.h"
#include "scenes/SceneDrawing.h"
#include "scenes/SceneSimulation.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeImages.h"

#include "SceneFixtures.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::testing;

namespace {

std::string square(int side, const char* fill)
{
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(side) + "' height='" + std::to_string(side) +
           "'><rect width='100%' height='100%' fill='" + fill + "'/></svg>";
}

} // namespace

TEST(SceneAssets, AnAddedPictureIsDrawnReplacedAndRemoved)
{
    ASSERT_TRUE(AssetStore::add("moon-pic", "moon", square(600, "#fff"), {}, {}).ok);
    auto first = ThemeImages::spriteBitmap("asset:moon-pic");
    ASSERT_TRUE(first);
    // The side of 600 is decoded at twice its size. The replacement's 300 would double to 600 but
    // comes out at 1024, so the width also tells the two pictures apart.
    EXPECT_EQ(first->width, 1200);
    EXPECT_TRUE(ThemeImages::sprite("asset:moon-pic"));

    Prop p = circle("moon", 0.5, 0.5, 100);
    p.kind = PropKind::Image;
    p.look.image = "asset:moon-pic";
    SceneSimulation sim(sceneOf({p}), at(t0));
    OverlayTheme theme;
    auto frame = SceneFrame::capture(sim, theme, at(t0), 0, SceneOrder::Group::StillPictures);
    ASSERT_EQ(frame.items.size(), 1u);
    EXPECT_EQ(frame.items[0].picture, first);

    // A replacement shows at once: the caches drop the old picture.
    ASSERT_TRUE(AssetStore::add("moon-pic", "moon", square(300, "#fc0"), {}, {}).ok);
    auto second = ThemeImages::spriteBitmap("asset:moon-pic");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->width, 1024);

    AssetStore::remove("moon-pic");
    EXPECT_FALSE(ThemeImages::spriteBitmap("asset:moon-pic"));
    EXPECT_FALSE(ThemeImages::bundled("asset:moon-pic"));
    EXPECT_FALSE(ThemeImages::spriteBitmap("asset:no-such"));
}
