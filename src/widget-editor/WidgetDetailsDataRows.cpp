/*
 * Builds the inspector rows for the music, weather and system kinds. Music and system settings are
 * written into the widget's options through the context, whereas the weather city goes to the
 * computer's settings and doesn't touch the widget.
 */
#include "kit/Components.h"
#include "kit/OvraControls.h"
#include "platform/Settings.h"

#include <nlohmann/json.hpp>
#include "ui/views/Grid.h"
#include "ui/views/View.h"
#include "widget-editor/WidgetDetailRows.h"
#include "widget-editor/WidgetOptionEdits.h"
#include "widgets/WidgetData.h"

namespace ovra::DetailRows {

namespace Edits = WidgetOptionEdits;

namespace {

constexpr const char* weatherNote = "Your city, kept on this computer. Weather comes from Open-Meteo.";
constexpr const char* systemNote = "CPU, memory and network update every 2 seconds while it's on screen.";

// The first string is the key the metric helpers work with, the second the title on the switch.
// The order here is the order of the switches.
const std::vector<std::pair<std::string, std::string>>& metricTitles()
{
    static const std::vector<std::pair<std::string, std::string>> titles{
        {"battery", "Battery"}, {"cpu", "CPU"}, {"memory", "Memory"}, {"network", "Network"}};
    return titles;
}

} // namespace

Views musicRows(const Context& c)
{
    Context ctx = c;
    // A draft field is used because the stored link is what Edits::link makes of the text, which
    // may differ from what is being typed.
    View playlist = draftField(
        c, "playlist", "Spotify playlist or song link", [ctx] { return ctx.options().link.value_or(std::string()); },
        [ctx](const std::string& text) { ctx.editOptions([&](WidgetOptions& o) { o.link = Edits::link(text); }); });
    auto link = c.options().link;
    Views rows{GridRow({name(c, "Playlist"), playlist}, VAlign::Center), note(c, Edits::linkNote(link))};
    // The button name is offered only once a link is stored. Storing one changes the options, and
    // with them the popover's memo key, so the row appears on the rebuild.
    if (link)
        rows.push_back(textRow(c, "Button name", "Optional, like Focus music", &WidgetOptions::label));
    return rows;
}

Views weatherRows(const Context& c)
{
    // Each edit saves the city, but the weather is refreshed only when the field is submitted, so
    // part of a name doesn't start a refresh. All weather widgets here share this one setting.
    Binding<std::string> city([] { return Settings::standard().string(WidgetData::cityKey, ""); },
                              [](std::string v) { Settings::standard().set(WidgetData::cityKey, std::move(v)); });
    View input = field(c, "London", city, [] { WidgetData::shared().refreshWeather(); });
    return {GridRow({name(c, "City"), input}, VAlign::Center), note(c, weatherNote)};
}

Views systemRows(const Context& c)
{
    Context ctx = c;
    Views switches;
    for (const auto& [key, title] : metricTitles()) {
        // Each switch keeps its own copy of the key and reads the options afresh, so flipping one
        // starts from the current state of the others.
        Binding<bool> on([ctx, key] { return Edits::metricOn(ctx.options().metrics, key); },
                         [ctx, key](bool v) {
                             ctx.editOptions([&](WidgetOptions& o) { o.metrics = Edits::metrics(o.metrics, key, v); });
                         });
        switches.push_back(ThemedSwitchRow(c.theme, title, on));
    }
    return {GridRow({name(c, "Shows"), VStack(Spacing(4), HAlign::Leading, std::move(switches)).frame(180, std::nullopt, Alignment::leading())}, VAlign::Top),
            note(c, systemNote)};
}

} // namespace ovra::DetailRows
