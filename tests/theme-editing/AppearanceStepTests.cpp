// Stepping through a tier, and the dock's wake and fold timer.
#include "../themes/ThemeTesting.h"

#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "theme-editing/AppearanceView.h"
#include "themes/ThemeLibrary.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using testing::ThemeSettingsTest;

// Covers moving the theme choice with step, the timer that folds the dock, and the dock's width.
// The virtual loop supplies the time, so the timer tests can stop just before and just after a
// deadline without waiting. pageOn gives the page a fresh state for a tier and returns a copy
// sharing that state, through which a test acts and then reads the result. The stored theme id is
// separate from the tier on show, which is why a step can start from a theme outside the tier.
class AppearanceStepTest : public ThemeSettingsTest {
protected:
    void SetUp() override
    {
        ThemeSettingsTest::SetUp();
        MainLoop::setMain(&loop);
    }
    void TearDown() override
    {
        page.state.reset();
        MainLoop::setMain(nullptr);
        ThemeSettingsTest::TearDown();
    }
    AppearanceView pageOn(ThemeTier tier)
    {
        page.state = std::make_shared<AppearanceView::PageState>(tier);
        return page;
    }
    VirtualLoop loop;
    AppearanceView page;
};

TEST_F(AppearanceStepTest, StepsThroughTheTierWithoutWrapping)
{
    const auto& designed = OverlayTheme::designed();
    // Takes the ids from the list itself, so the rows hold whatever the designed themes are.
    std::string first = designed.front().id, second = designed[1].id, last = designed.back().id;
    struct Row {
        const char* what;
        ThemeTier tier;
        std::string from;
        int delta;
        std::string picture;
        std::string to;
    };
    // The designed candidates are the designed themes followed by Surprise me, and a step is
    // clamped to that list: 40 on from the first ends at "random". When the current theme isn't a
    // candidate, a positive step picks the first one and a zero or negative step the last.
    const Row rows[] = {
        {"Next from Surprise me stays on it, the last candidate", ThemeTier::Designed, "random", 1, "", "random"},
        {"Previous from Surprise me picks the last designed theme", ThemeTier::Designed, "random", -1, "", last},
        {"Previous at the first designed theme stops there", ThemeTier::Designed, first, -1, "", first},
        {"Next moves one on", ThemeTier::Designed, first, 1, "", second},
        {"a large step stops at the end", ThemeTier::Designed, first, 40, "", "random"},
        {"Next from another tier picks the first candidate", ThemeTier::Minimal, first, 1, "", "midnight"},
        {"Previous from another tier picks the last, skipping the picture theme", ThemeTier::Minimal, first, -1, "", "dusk"},
        {"a zero step from another tier picks the last", ThemeTier::Minimal, "synthwave", 0, "", "dusk"},
        {"the picture theme is skipped without a picture", ThemeTier::Minimal, "dusk", 1, "", "dusk"},
        {"and reached once there is one", ThemeTier::Minimal, "dusk", 1, "/pictures/p.png", "custom"},
        {"Previous from the designed tier's other choice picks Surprise me", ThemeTier::Designed, "ink", -1, "", "random"},
    };
    for (const Row& row : rows) {
        // Picture and theme are set anew for each row, so no row depends on the one before.
        settings().set("customImagePath", row.picture);
        AppearanceView::setThemeID(row.from);
        pageOn(row.tier).step(row.delta);
        EXPECT_EQ(AppearanceView::themeID(), row.to) << row.what;
    }
}

TEST_F(AppearanceStepTest, AnEmptyMineTierDoesNothingAndDoesntWakeTheDock)
{
    AppearanceView::setThemeID("ink");
    AppearanceView mine = pageOn(ThemeTier::Custom);
    // Folded by hand, so that a wake caused by either step would show.
    mine.state->awake.set(false);
    mine.step(1);
    mine.step(-1);
    EXPECT_EQ(AppearanceView::themeID(), "ink");
    EXPECT_FALSE(mine.state->awake.get());

    std::string a = ThemeLibrary::add("A", ThemeStyle{});
    std::string b = ThemeLibrary::add("B", ThemeStyle{});
    // Ink is not in this tier, so the step forward lands on the first theme, and the next one
    // moves from there to the second.
    mine.step(1);
    EXPECT_EQ(AppearanceView::themeID(), a);
    EXPECT_TRUE(mine.state->awake.get()) << "a step wakes the dock";
    mine.step(1);
    EXPECT_EQ(AppearanceView::themeID(), b);
}

TEST_F(AppearanceStepTest, TheDockFoldsThreeSecondsAfterTheFirstOfCloseWakes)
{
    AppearanceView dock = pageOn(ThemeTier::Designed);
    dock.wake();
    loop.advance(300ms);
    dock.wake();  // within 0.5 s of the last: no restart
    // Now 2.9 s after the first wake. The fold is due at 3.0 s, so it has happened by 3.1 s; had
    // the second wake restarted the timer, it would be due at 3.3 s and the dock still open.
    loop.advance(2600ms);
    EXPECT_TRUE(dock.state->awake.get());
    loop.advance(200ms);
    EXPECT_FALSE(dock.state->awake.get()) << "3 s after the first wake";

    dock.wake();
    EXPECT_TRUE(dock.state->awake.get()) << "a wake opens a folded dock at once, throttle or not";
    loop.advance(1s);
    dock.wake();  // outside the window: the timer starts again
    // Now 3.5 s after the dock was reopened. The wake at 1 s moved the fold from 3 s to 4 s, so
    // the dock is open here and folded at 4.1 s.
    loop.advance(2500ms);
    EXPECT_TRUE(dock.state->awake.get());
    loop.advance(600ms);
    EXPECT_FALSE(dock.state->awake.get());
}

TEST_F(AppearanceStepTest, LeavingTheScreenCancelsTheFoldAndThePointerKeepsItOpen)
{
    AppearanceView dock = pageOn(ThemeTier::Designed);
    dock.wake();
    dock.cancelFold();
    loop.advance(10s);
    EXPECT_TRUE(dock.state->awake.get()) << "a cancelled timer never folds";

    dock.state->overDock.set(true);
    loop.advance(1s);
    dock.wake();
    // Longer than the 3 s pause, so the timer has folded the dock and only the pointer keeps it
    // open.
    loop.advance(4s);
    EXPECT_FALSE(dock.state->awake.get());
    EXPECT_TRUE(dock.dockOpen()) << "open while the pointer is over it";
    dock.state->overDock.set(false);
    EXPECT_FALSE(dock.dockOpen()) << "and folded as soon as it leaves after the pause";
}

TEST(AppearanceDockWidth, FitsTheTilesUpToTheMaximum)
{
    struct Row {
        ThemeTier tier;
        std::size_t themes;
        double maxWidth;
        double width;
    };
    // A row of n tiles takes n times 112, plus 12 for each of the n - 1 gaps, plus 16. Five
    // minimal themes give 560 + 48 + 16 = 624. The designed tier counts one tile more than its
    // themes. An empty tier gets a fixed 560, and the maximum caps every case.
    const Row rows[] = {
        {ThemeTier::Designed, 12, 5000, 13 * 112 + 12 * 12 + 16},  // 1616 with Surprise me
        {ThemeTier::Designed, 12, 900, 900},
        {ThemeTier::Minimal, 5, 5000, 5 * 112 + 4 * 12 + 16},
        {ThemeTier::Custom, 1, 5000, 112 + 16},
        {ThemeTier::Custom, 0, 5000, 560},
        {ThemeTier::Custom, 0, 400, 400},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AppearanceView::dockWidth(row.maxWidth, row.tier, row.themes), row.width)
            << int(row.tier) << " " << row.themes << " " << row.maxWidth;
}

} // namespace
} // namespace ovra
