/*
 * Decides which performance scenes a run plays and in what order, and prepares the sample data
 * they show. allScenes looks up themes and presets by id, passes them to the scene builders and
 * gives one sample scheduler to the scenes that need one. Quick mode shortens the overlay and
 * swipe-in lists but keeps the menu, editing, board, onboarding and extra swipe scenes. Lookups
 * that find nothing simply leave their scenes out.
 */
#include "perf/PerfCatalogue.h"

#include "calendar/CalendarSource.h"
#include "calendar/Scheduler.h"
#include "perf/EditingScenes.h"
#include "perf/GestureScenes.h"
#include "perf/MenuScenes.h"
#include "perf/OnboardingScenes.h"
#include "sample-data/SampleData.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "themes/SwipeIn.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeStyle.h"
#include "themes/WidgetOptions.h"
#include "themes/WidgetSpot.h"
#include "themes/WidgetStyle.h"

#include <algorithm>

namespace ovra::PerfSuite {

namespace {

struct DashboardSpot {
    WidgetKind kind;
    std::optional<std::string> look;
};

// The order sets the place: the first five fill the top row from the left, the last five the
// bottom row. allWidgetsStyle reads exactly ten entries, so its loop bound has to change along
// with this table.
const DashboardSpot dashboardSpots[] = {
    {WidgetKind::Time, "world"}, {WidgetKind::Meetings, "prep"}, {WidgetKind::Day, "ring"},
    {WidgetKind::Music, "bar"},  {WidgetKind::Text, {}},          {WidgetKind::Image, {}},
    {WidgetKind::Weather, {}},   {WidgetKind::System, {}},        {WidgetKind::Bluetooth, {}},
    {WidgetKind::Reminders, {}},
};

const std::pair<const char*, const char*> extraSwipes[] = {{"synthwave", "blinds"}, {"zen", "focus"}};

std::optional<OverlayTheme> themeNamed(const std::vector<OverlayTheme>& all, const std::string& id)
{
    for (const auto& t : all)
        if (t.id == id)
            return t;
    return std::nullopt;
}

// Returns a pointer into the preset list, not a copy, and null for an unknown id; callers must
// check it.
const SwipeInPreset* presetNamed(const std::string& id)
{
    for (const auto& p : SwipeIn::presets())
        if (p.id == id)
            return &p;
    return nullptr;
}

bool contains(const std::vector<std::string>& list, const std::string& id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

} // namespace

const std::vector<std::string>& quickSwipes()
{
    static const std::vector<std::string> ids{"slide", "iris", "focus", "blinds"};
    return ids;
}

const std::vector<std::string>& menuThemes()
{
    static const std::vector<std::string> ids{"midnight", "aurora", "molten"};
    return ids;
}

std::shared_ptr<Scheduler> sampleScheduler()
{
    // Keeps the calendar source next to the scheduler built on it. The source is declared first,
    // so it is constructed before the scheduler and destroyed after it.
    struct Sample {
        NoCalendars source;
        Scheduler scheduler{source};
    };
    auto sample = std::make_shared<Sample>();
    sample->scheduler.loadSample(SampleData::calendars(), stressMeetings());
    // Points at the scheduler but shares ownership of the whole Sample, so the source lives as
    // long as any holder of the scheduler.
    return std::shared_ptr<Scheduler>(sample, &sample->scheduler);
}

const std::vector<std::string>& quickThemes()
{
    static const std::vector<std::string> ids{"midnight", "aurora", "synthwave", "molten", "terminal", "paper", "dashboard"};
    return ids;
}

ThemeStyle allWidgetsStyle()
{
    ThemeStyle style = ThemePresets::dashboard();
    // A style without a scene has nowhere to put widgets and is returned unchanged.
    if (!style.scene)
        return style;
    style.scene->widgetStyle = WidgetStyle{};
    style.scene->widgetStyle->card = WidgetCard::Glass;
    style.scene->widgets.clear();
    for (int i = 0; i < 10; ++i) {
        const auto& d = dashboardSpots[i];
        bool top = i < 5;
        // The columns lie 0.19 apart, starting at 0.05. For i = 7 the column is 2, so x = 0.05 +
        // 0.38 = 0.43, and the row is the lower one at y = 0.96.
        WidgetSpot spot(d.kind, d.look, 0.05 + 0.19 * (i % 5), top ? 0.04 : 0.96);
        spot.size = 1;
        spot.align = top ? "leading" : "trailing";
        spot.show = SceneWhere::Both;
        if (d.kind == WidgetKind::Text) {
            spot.options = WidgetOptions{};
            spot.options->source = "quotes";
        } else if (d.kind == WidgetKind::System) {
            spot.options = WidgetOptions{};
            spot.options->metrics = std::vector<std::string>{"battery", "cpu", "memory", "network"};
        }
        style.scene->widgets.push_back(std::move(spot));
    }
    return style;
}

std::vector<PerfScene> allScenes(bool quick)
{
    std::vector<OverlayTheme> themes = OverlayTheme::all();
    if (quick)
        std::erase_if(themes, [](const OverlayTheme& t) { return !contains(quickThemes(), t.id); });
    std::vector<PerfScene> scenes;
    for (const auto& theme : themes)
        scenes.push_back(overlayScene(theme));
    for (const auto& theme : themes)
        if (theme.reactive)
            scenes.push_back(lastMinuteScene(theme));
    scenes.push_back(overlayScene(OverlayTheme::resolve(allWidgetsStyle(), "all-widgets", "All widgets", ThemeTier::Designed)));

    std::shared_ptr<Scheduler> scheduler = sampleScheduler();
    // Named lookups use the full list, not the filtered one. That is why the extra swipe over zen
    // also plays in quick mode, although zen isn't among the quick themes.
    const std::vector<OverlayTheme> all = OverlayTheme::all();
    for (const auto& id : menuThemes())
        if (auto theme = themeNamed(all, id))
            for (auto& s : menuScenes(*theme, scheduler))
                scenes.push_back(std::move(s));
    scenes.push_back(editWidgetsScene(scheduler));
    scenes.push_back(boardScene(scheduler));
    // Onboarding and the preset swipe-ins all depend on aurora; without that theme both groups
    // drop out, while the extra pairs below still play.
    if (auto aurora = themeNamed(all, "aurora")) {
        for (auto& s : onboardingScenes(*aurora, scheduler))
            scenes.push_back(std::move(s));
        for (const auto& preset : SwipeIn::presets())
            if (!quick || contains(quickSwipes(), preset.id))
                scenes.push_back(swipeScene(*aurora, preset, scheduler));
    }
    for (const auto& [themeID, presetID] : extraSwipes) {
        auto theme = themeNamed(all, themeID);
        const SwipeInPreset* preset = presetNamed(presetID);
        if (theme && preset)
            scenes.push_back(swipeScene(*theme, *preset, scheduler));
    }
    return scenes;
}

} // namespace ovra::PerfSuite
