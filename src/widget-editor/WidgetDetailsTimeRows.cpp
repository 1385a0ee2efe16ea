/*
 * Builds the option rows for time, meeting and day widgets. Each of the three entry points takes
 * the widget's look and falls back to a plain note for a look it does not name. Rows read and
 * write the options through closures over a copied context. The countdown's choice and its date
 * row share one option, `target`, whose presence is itself the choice.
 */
#include "kit/Components.h"
#include "kit/OvraDateField.h"
#include "platform/OvraClock.h"
#include "ui/views/Grid.h"
#include "ui/views/View.h"
#include "widget-editor/WidgetDetailRows.h"
#include "widget-editor/WidgetOptionEdits.h"

namespace ovra::DetailRows {

namespace Edits = WidgetOptionEdits;

namespace {

constexpr const char* prepNote = "Your next meeting: who's coming, the first lines of the invite, and Join.";

// Not stored anywhere: it is derived from whether `target` holds a value, so the choice and the
// date cannot disagree.
enum class CountTo { Next, Date };

View zonesRow(const Context& c)
{
    Context ctx = c;
    // The field edits plain text while the option holds parsed zones; `Edits::zonesText` and
    // `Edits::zones` convert on the way out and in.
    View zones = draftField(
        c, "zones", "America/New_York, Asia/Tokyo", [ctx] { return Edits::zonesText(ctx.options().zones); },
        [ctx](const std::string& text) { ctx.editOptions([&](WidgetOptions& o) { o.zones = Edits::zones(text); }); });
    return GridRow({name(c, "Time zones"), zones}, VAlign::Center);
}

View countToRow(const Context& c)
{
    Context ctx = c;
    Binding<CountTo> choice([ctx] { return ctx.options().target ? CountTo::Date : CountTo::Next; },
                            [ctx](CountTo to) {
                                bool stored = ctx.options().target.has_value();
                                // Picking the choice already in effect must change nothing. With a
                                // date stored, choosing "A date" again would otherwise replace it
                                // with now plus `countdownAhead`.
                                if ((to == CountTo::Date) == stored)
                                    return;
                                // Going to the next meeting drops the date, so a later return to
                                // "A date" starts from a fresh one.
                                ctx.editOptions([&](WidgetOptions& o) {
                                    if (to == CountTo::Next)
                                        o.target.reset();
                                    else
                                        o.target = Edits::stamp(OvraClock::now() + std::chrono::duration_cast<SystemTime::duration>(Seconds(Edits::countdownAhead)));
                                });
                            });
    return GridRow({name(c, "Count to"),
                    ThemedSegmented(c.theme, choice,
                                    std::vector<std::pair<CountTo, std::string>>{{CountTo::Next, "My next meeting"},
                                                                                 {CountTo::Date, "A date"}})},
                   VAlign::FirstBaseline);
}

View targetRow(const Context& c)
{
    Context ctx = c;
    Binding<SystemTime> date(
        [ctx] {
            auto target = ctx.options().target;
            if (auto read = target ? WidgetOptions::date(*target) : std::nullopt)
                return *read;
            // Reached when no target is set or the stored one does not read as a date. The current
            // time is only displayed; nothing is stored until a date is picked.
            return OvraClock::now();
        },
        [ctx](SystemTime picked) { ctx.editOptions([&](WidgetOptions& o) { o.target = Edits::stamp(picked); }); });
    // The tiny clear view fills the name column, so the date field lines up with the controls of
    // the rows above.
    return GridRow({ColorView(Color::clear()).frame(1, 1), OvraDateField(c.theme, date, true)}, VAlign::FirstBaseline);
}

} // namespace

Views timeRows(const Context& c, const std::string& look)
{
    if (look == "world")
        return {zonesRow(c), note(c, Edits::zoneNote(c.options().zones)), timeFormatRow(c)};
    if (look == "clock")
        return {timeFormatRow(c)};
    return {note(c, personalNote)};
}

Views meetingsRows(const Context& c, const std::string& look)
{
    if (look == "countdown") {
        Views rows{textRow(c, "Label", "Until your next meeting", &WidgetOptions::label), countToRow(c)};
        // The date row exists only while a target is stored, so it comes and goes with the "Count
        // to" choice when the rows are rebuilt.
        if (c.options().target)
            rows.push_back(targetRow(c));
        return rows;
    }
    if (look == "prep")
        return {note(c, prepNote)};
    return {note(c, personalNote)};
}

Views dayRows(const Context& c, const std::string& look)
{
    // These two looks take a label as well as the workday hours; "free" takes the hours alone.
    if (look == "bar" || look == "ring")
        return {workdayRows(c), textRow(c, "Label", "Workday", &WidgetOptions::label)};
    if (look == "free")
        return {workdayRows(c)};
    return {note(c, personalNote)};
}

} // namespace ovra::DetailRows
