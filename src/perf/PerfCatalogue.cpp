#include "perf/PerfCatalogue.h"

#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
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

const DashboardSpot dashboardSpots[] = {
    {WidgetKind::Time, "world"}, {WidgetKind::Meetings, "prep"}, {WidgetKind::Day, "ring"},
    {WidgetKind::Music, "bar"},  {WidgetKind::Text, {}},          {WidgetKind::Image, {}},
    {WidgetKind::Weather, {}},   {WidgetKind::System, {}},        {WidgetKind::Bluetooth, {}},
    {WidgetKind::Reminders, {}},
};

} // namespace

const std::vector<std::string>& quickThemes()
{
    static const std::vector<std::string> ids{"midnight", "aurora", "synthwave", "molten", "terminal", "paper", "dashboard"};
    return ids;
}

ThemeStyle allWidgetsStyle()
{
    ThemeStyle style = ThemePresets::dashboard();
    if (!style.scene)
        return style;
    style.scene->widgetStyle = WidgetStyle{};
    style.scene->widgetStyle->card = WidgetCard::Glass;
    style.scene->widgets.clear();
    for (int i = 0; i < 10; ++i) {
        const auto& d = dashboardSpots[i];
        bool top = i < 5;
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
        std::erase_if(themes, [](const OverlayTheme& t) {
            return std::find(quickThemes().begin(), quickThemes().end(), t.id) == quickThemes().end();
        });
    std::vector<PerfScene> scenes;
    for (const auto& theme : themes)
        scenes.push_back(overlayScene(theme));
    for (const auto& theme : themes)
        if (theme.reactive)
            scenes.push_back(lastMinuteScene(theme));
    scenes.push_back(overlayScene(OverlayTheme::resolve(allWidgetsStyle(), "all-widgets", "All widgets", ThemeTier::Designed)));
    return scenes;
}

} // namespace ovra::PerfSuite
