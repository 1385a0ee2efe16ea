/*
 * Checks the menu performance scenes in two ways: the helpers that time the popup actions and
 * build the rows are called directly, and whole scenes are played on a virtual loop with a fake
 * window backend. During a play a callback samples the popup centre, the scroll offset or the
 * settings on each refresh, and the assertions then look at the samples. The popup centre and the
 * settings are shared between tests, so state left by one play can reach the next.
 */
#include "perf/MenuScenes.h"
#include "perf/PerfCatalogue.h"

#include "ScenePlay.h"

#include "kit/PopupCenter.h"
#include "kit/PopupRow.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/FakeWindowBackend.h"
#include "ui/views/Accessibility.h"
#include "ui/views/ScrollView.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>

namespace ovra {
namespace {

using Action = PerfSuite::PopupAction;

// Steps through both 2 s cycles even though one is counted, because popupStep keeps its place in
// step and the second cycle must go on from what the first left there. At 60 Hz that is 240
// refreshes, 120 per cycle.
std::map<Action, int> actionsOfCycle(int cycle, double hz)
{
    std::map<Action, int> out;
    int step = -1;
    for (int n = 0; n / hz < 4; ++n) {
        double t = n / hz;
        // An empty answer means that this slot has acted already, and Nothing that no action is
        // due in it; neither is counted.
        auto a = PerfSuite::popupStep(t, step);
        if (a && *a != Action::Nothing && int(t / 2) == cycle)
            ++out[*a];
    }
    return out;
}

TEST(PopupSlots, OneActionPerSlotOnItsFirstRefresh)
{
    // At 60 Hz: the font list opens once, about eight Downs, "s", three Ups, then the menu list and
    // its four Downs; each list closed once. Both cycles alike.
    const std::map<Action, int> at60{{Action::OpenFonts, 1}, {Action::Down, 12}, {Action::TypeS, 1},
                                     {Action::Up, 3},        {Action::Close, 2}, {Action::OpenMenu, 1}};
    EXPECT_EQ(actionsOfCycle(0, 60), at60);
    EXPECT_EQ(actionsOfCycle(1, 60), at60);

    // Refreshes inside one slot act once; the opening range covers two slots, so a list can open twice.
    int step = -1;
    std::vector<std::optional<Action>> got;
    for (double t : {0.31, 0.315, 0.33, 0.36, 0.41})
        got.push_back(PerfSuite::popupStep(t, step));
    EXPECT_EQ(got, (std::vector<std::optional<Action>>{Action::OpenFonts, std::nullopt, Action::OpenFonts,
                                                         std::nullopt, Action::Down}));
    // The second cycle's slots are numbered apart from the first's.
    step = 4;
    // With 4 left over from the first cycle, 2.33 s still acts and leaves 104, so a slot of the
    // second cycle isn't mistaken for one already served.
    EXPECT_EQ(PerfSuite::popupStep(2.33, step), Action::OpenFonts);
    EXPECT_EQ(step, 104);
}

TEST(PopupRows, FontsTwiceWithOneCheckAndTheMenuWithADestructiveDelete)
{
    auto fonts = PerfSuite::fontRows();
    ASSERT_EQ(fonts.size(), 26u);
    EXPECT_EQ(fonts[0].title, "System");
    EXPECT_EQ(fonts[12].title, "Hiragino Mincho (Japanese serif)");
    EXPECT_EQ(fonts[13].title, "System");
    // The check goes by position and not by font: the 13 fonts come twice, so row 16 repeats row 3
    // and yet stays unchecked.
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        EXPECT_EQ(fonts[i].checked, i == 3) << i;
        EXPECT_TRUE(fonts[i].selectable() && !fonts[i].icon && !fonts[i].dot) << i;
        ASSERT_TRUE(fonts[i].font);
        EXPECT_EQ(fonts[i].font->size, 13);
    }
    EXPECT_EQ(fonts[3].font->design, FontDesign::Monospaced);
    EXPECT_EQ(fonts[4].font->design, FontDesign::Serif);
    auto menu = PerfSuite::menuRows();
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[1].title, "Export\u2026");
    EXPECT_EQ(menu[2].kind, PopupRow::Kind::Divider);
    EXPECT_TRUE(menu[3].destructive);
    EXPECT_EQ(menu[3].icon, "trash");
}

TEST(PopupRows, GlassCopyKeepsTheIdAndMarksTheStyleKey)
{
    OverlayTheme midnight = OverlayTheme::named("midnight");
    OverlayTheme glass = PerfSuite::glassCopy(midnight);
    EXPECT_EQ(glass.id, midnight.id);
    EXPECT_EQ(glass.menuSurface, MenuSurface::Glass);
    // A theme with an empty style key is keyed by its id, so the id midnight would give
    // midnight·glass.
    EXPECT_EQ(glass.styleKey, (midnight.styleKey.empty() ? midnight.id : midnight.styleKey) + "\u00b7glass");
    EXPECT_EQ(PerfSuite::glassCopy(glass).styleKey, glass.styleKey + "\u00b7glass") << "a glass theme still gets the mark";
}

// The menu scenes of one theme played on the virtual loop against the real menu and popup manager.
class MenuScenePlay : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override
    {
        // The popup centre outlives the fixture, while the loop and the backend go with it, so
        // idle popups are released while the loop is still installed.
        PopupCenter::shared().releaseIdle();
        MainLoop::setMain(nullptr);
    }

    PerfScene scene(const std::string& name)
    {
        for (auto& s : PerfSuite::menuScenes(OverlayTheme::named("midnight"), PerfSuite::sampleScheduler()))
            if (s.name == name)
                return s;
        // ASSERT can't be used in a function that returns a value, so the miss is recorded as a
        // failure and the test goes on with an empty scene.
        ADD_FAILURE() << "no scene " << name;
        return {};
    }

    VirtualLoop loop;
    FakeWindowBackend backend;
};

TEST_F(MenuScenePlay, PopupsOpenArrowFilterAndCloseTwice)
{
    PerfScene popups = scene("menu popups \u00b7 midnight");
    std::vector<std::pair<double, int>> counts;
    // The rows the open list shows before and after "s" is typed at 1.0 s.
    auto rows = [] {
        std::set<std::string> out;
        std::function<void(const std::vector<AccessibilityElement>&)> walk = [&](const auto& elements) {
            for (const auto& e : elements) {
                if (!e.label.empty())
                    out.insert(e.label);
                walk(e.children);
            }
        };
        walk(PopupCenter::shared().host(0).accessibilityTree());
        return out;
    };
    std::set<std::string> beforeS, afterS;
    for (int play = 0; play < 2; ++play) {
        // Times start again with each play, and old samples would break the ascending order that
        // the binary search below needs.
        counts.clear();
        auto raw = testing::playScene(popups, backend, [&](double t, OverlayWindow&) {
            counts.emplace_back(t, PopupCenter::shared().count());
            if (PopupCenter::shared().count() == 1 && t > 0.9 && t < 1.0)
                beforeS = rows();
            if (PopupCenter::shared().count() == 1 && t > 1.15 && t < 1.3)
                afterS = rows();
        });
        auto has = [](const std::set<std::string>& labels, const std::string& text) {
            return std::any_of(labels.begin(), labels.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
        };
        EXPECT_TRUE(has(beforeS, "VT323 (terminal)") || has(beforeS, "Outfit")) << "the whole font list, play " << play;
        // Neither name contains an s, so both must drop out of the filtered list.
        EXPECT_FALSE(has(afterS, "VT323 (terminal)") || has(afterS, "Outfit")) << "filtered by \"s\", play " << play;
        EXPECT_TRUE(has(afterS, "System Mono")) << "play " << play;
        ASSERT_GT(raw.vsyncs.size(), 100u);
        auto openAt = [&](double t) {
            // Finds the first sample at or after t: -1 is below any count, so a sample at exactly
            // t isn't skipped. Past the last sample the answer is -1, which matches neither 0 nor
            // 1 and fails the check.
            auto it = std::lower_bound(counts.begin(), counts.end(), std::pair{t, -1});
            return it == counts.end() ? -1 : it->second;
        };
        // The times are offsets into a 2 s cycle: the font list is looked for at 0.7 s and again
        // at 2.7 s.
        for (double cycle : {0.0, 2.0}) {
            EXPECT_EQ(openAt(cycle + 0.1), 0) << "play " << play;
            EXPECT_EQ(openAt(cycle + 0.7), 1) << "the font list, play " << play;
            EXPECT_EQ(openAt(cycle + 1.39), 0);
            EXPECT_EQ(openAt(cycle + 1.6), 1) << "the menu list";
            EXPECT_EQ(openAt(cycle + 1.95), 0);
        }
        EXPECT_EQ(PopupCenter::shared().count(), 0) << "closed by the tear-down";
    }
}

TEST_F(MenuScenePlay, TheDayStripFlingsOnTheRealCalendarPage)
{
    Settings::standard().set("calendarView", "month");
    for (auto [name, direction] : {std::pair{"day strip fling \u00b7 midnight", 1}, {"day strip fling back \u00b7 midnight", -1}}) {
        PerfScene fling = scene(name);
        std::vector<std::pair<double, double>> offsets;
        testing::playScene(fling, backend, [&](double t, OverlayWindow& window) {
            if (auto strip = PerfSuite::horizontalScrollView(&window.host()))
                offsets.emplace_back(t, strip->offset().x);
        });
        EXPECT_EQ(Settings::standard().string("calendarView"), "week") << "its set-up shows the week";
        ASSERT_FALSE(offsets.empty()) << name << ": the week view's day strip is found";
        double before = offsets.front().second;
        // The extremes are compared and not the last offset, so the check doesn't depend on where
        // the strip comes to rest.
        double most = before, least = before;
        for (auto [t, x] : offsets) {
            most = std::max(most, x);
            least = std::min(least, x);
        }
        if (direction > 0)
            EXPECT_GT(most, before) << name;
        else
            EXPECT_LT(least, before) << name;
    }
}

TEST_F(MenuScenePlay, SettingsTheScenesWriteEndAsTheirRowsSay)
{
    Settings::standard().set("theme", "terminal");
    PerfScene pick = scene("pick themes \u00b7 midnight");
    std::vector<std::string> themes;
    testing::playScene(pick, backend, [&](double, OverlayWindow&) {
        std::string now = Settings::standard().string("theme");
        // Keeps one entry per change. The expected list begins with midnight and not terminal, so
        // the scene must have set its first theme before the first sample.
        if (themes.empty() || themes.back() != now)
            themes.push_back(now);
    });
    EXPECT_EQ(themes, (std::vector<std::string>{"midnight", "aurora", "molten", "paper", "synthwave"}));
    EXPECT_EQ(Settings::standard().string("theme"), "terminal");
    // An absent key is a case of its own: putting back an empty string would fail the contains
    // check below.
    Settings::standard().remove("theme");
    testing::playScene(pick, backend);
    EXPECT_FALSE(Settings::standard().contains("theme")) << "absent before, absent after";

    PerfScene month = scene("month grid \u00b7 midnight");
    std::string during;
    // Overwritten on each refresh, so it ends as the value at the last one: month must still stand
    // then, and week once the play is over.
    testing::playScene(month, backend, [&](double, OverlayWindow&) { during = Settings::standard().string("calendarView"); });
    EXPECT_EQ(during, "month");
    EXPECT_EQ(Settings::standard().string("calendarView"), "week");
}

} // namespace
} // namespace ovra
