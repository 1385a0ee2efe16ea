/*
 * Picks the inspector rows that suit the widget's kind and look, with a style chooser in front
 * when there is a choice. The rows come from builders here or from the other row families and are
 * joined into one flat list, which the popover puts in its grid. Choosing a style changes the
 * options, so the next build can bring different rows.
 */
#include "kit/Components.h"
#include "kit/OvraPicker.h"
#include "ui/views/Grid.h"
#include "ui/views/View.h"
#include "widget-editor/RemindersRows.h"
#include "widget-editor/WidgetDetailRows.h"
#include "widget-editor/WidgetOptionEdits.h"
#include "widgets/RemindersSource.h"
#include "widgets/TileGrid.h"

namespace ovra::DetailRows {

namespace {

// Up to four styles appear side by side as segments; five or more go into a picker.
constexpr std::size_t segmentedLimit = 4;
constexpr const char* boardNote = "Your own tasks and notes, kept on this computer (and in your Ovra account when you're "
                                  "signed in). Shared themes never carry them.";
constexpr const char* bluetoothNote = "Headphones and speakers paired with this computer. Click one to connect it and "
                                      "play through it; right-click to disconnect.";

// The home screen has its own set of styles for a kind; other screens get the general one.
std::vector<std::string> offeredStyles(const Context& c, WidgetKind kind)
{
    if (c.screen == WidgetScreen::Home)
        return TileGrid::homeStyles(kind);
    return WidgetOptions::styles(kind);
}

std::optional<View> styleRow(const Context& c, WidgetKind kind)
{
    std::vector<std::string> offered = offeredStyles(c, kind);
    // With one style or none there is nothing to choose, so the row is left out.
    if (offered.size() < 2)
        return std::nullopt;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& key : offered)
        pairs.push_back({key, WidgetOptions::styleLabel(key)});
    Context ctx = c;
    Binding<std::string> chosen([ctx] { return ctx.current().look(); },
                                [ctx, kind](std::string key) {
                                    // Choosing the look already shown returns before any write, so
                                    // the options stay exactly as they were.
                                    if (key == ctx.current().look())
                                        return;
                                    ctx.editOptions([&](WidgetOptions& o) { o.style = WidgetOptionEdits::style(kind, key); });
                                });
    View control = pairs.size() <= segmentedLimit ? ThemedSegmented(c.theme, chosen, pairs)
                                                  : OvraPicker(c.theme, chosen, pairs).fixedSize();
    return GridRow({name(c, "Style"), control}, VAlign::FirstBaseline);
}

Views boardRows(const Context& c, const std::string& look)
{
    // The look changes only the prompt: both looks edit the same label, so a title survives
    // switching between tasks and notes.
    return {textRow(c, "Title", look == "notes" ? "Notes" : "Tasks", &WidgetOptions::label), note(c, boardNote)};
}

Views remindersRows(const Context& c)
{
    Context ctx = c;
    Binding<std::optional<std::string>> list([ctx] { return ctx.options().list; },
                                             [ctx](std::optional<std::string> v) {
                                                 ctx.editOptions([&](WidgetOptions& o) { o.list = v; });
                                             });
    // The bare rows are used rather than the body so they share the popover's grid and label
    // column. Observing the source is then up to the popover, which does so for this kind.
    return RemindersRows{list, &RemindersSource::shared()}.rows(c.theme);
}

// The rows are taken by value and moved out one by one, so a builder's result can be passed
// straight in.
void append(Views& to, Views rows)
{
    for (View& v : rows)
        to.push_back(std::move(v));
}

} // namespace

Views kindRows(const Context& c)
{
    // Kind and look come from one read, so the style row and the rows below it are chosen for the
    // same widget state.
    WidgetSpot spot = c.current();
    std::string look = spot.look();
    Views rows;
    if (auto style = styleRow(c, spot.kind))
        rows.push_back(*style);
    // There is no default case, so a compiler that checks enum switches can point out a kind that
    // has no rows yet.
    switch (spot.kind) {
    case WidgetKind::Time: append(rows, timeRows(c, look)); break;
    case WidgetKind::Meetings: append(rows, meetingsRows(c, look)); break;
    case WidgetKind::Day: append(rows, dayRows(c, look)); break;
    case WidgetKind::Board: append(rows, boardRows(c, look)); break;
    case WidgetKind::Music:
        // The compact look gets the personal note in place of the playlist rows; a link stored
        // earlier is left alone.
        if (look == "compact")
            rows.push_back(note(c, personalNote));
        else
            append(rows, musicRows(c));
        break;
    case WidgetKind::Text: append(rows, noteRows(c)); break;
    case WidgetKind::Image: append(rows, pictureRows(c)); break;
    case WidgetKind::Weather: append(rows, weatherRows(c)); break;
    case WidgetKind::System: append(rows, systemRows(c)); break;
    case WidgetKind::Bluetooth: rows.push_back(note(c, bluetoothNote)); break;
    case WidgetKind::Reminders: append(rows, remindersRows(c)); break;
    case WidgetKind::Breathe: rows.push_back(note(c, personalNote)); break;
    }
    return rows;
}

} // namespace ovra::DetailRows
