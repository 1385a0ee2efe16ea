/*
 * Draws the theme rules as a switch and rows of pickers, and reads and writes the stored record
 * behind them. The controls keep no values of their own: a binding decodes the stored record on
 * each read, and each write goes through change(), which edits a freshly decoded record and stores
 * it whole. The component observes the record's settings key, so a change made here or elsewhere
 * shows up in its rows.
 */
#include "theme-editing/ThemeRulesSection.h"

#include "kit/Components.h"
#include "kit/OvraPicker.h"
#include "kit/ThemeFont.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

Settings& settings() { return Settings::standard(); }

// Passes on only that something changed, not which key, since the subscription covers the one key
// and the component reads the rules again itself.
std::shared_ptr<Observable> observingRules()
{
    return std::make_shared<ObservedObject>([](std::function<void()> changed) {
        return settings().observe(ThemeRules::settingsKey, [changed](const std::string&) { changed(); });
    });
}

// A missing value and one that decodeData can't read both become an empty string, so
// ThemeRules::decode has one case to handle for the two.
ThemeRules decodeStored(const std::optional<Settings::Json>& stored)
{
    std::string bytes = stored ? Settings::decodeData(*stored).value_or(std::string()) : std::string();
    return ThemeRules::decode(bytes);
}

// A control's change: a record that can't be stored stays as it was, and the log says why.
void store(const std::function<void(ThemeRules&)>& edit)
{
    if (auto failure = ThemeRulesSection::change(edit))
        Log("themes").warning("{}", *failure);
}

// A text member of the rules as a binding, each write one change of the record.
Binding<std::string> ruleText(std::string ThemeRules::*member)
{
    // Both functions capture only the member pointer, so the binding stays usable after the
    // section that made it is gone.
    return Binding<std::string>([member] { return ThemeRulesSection::rules().*member; },
                                [member](std::string id) { store([&](ThemeRules& r) { r.*member = id; }); });
}

} // namespace

ThemeRules ThemeRulesSection::rules() { return decodeStored(settings().value(ThemeRules::settingsKey)); }

std::optional<std::string> ThemeRulesSection::change(const std::function<void(ThemeRules&)>& edit)
{
    std::optional<std::string> failure;
    // The edit works on the value handed to the callback, not on rules() read beforehand;
    // otherwise a change made between the read and the write would be lost. `edit` and `failure`
    // are captured by reference, so the callback has to run before update() returns.
    settings().update(ThemeRules::settingsKey, [&](std::optional<Settings::Json> stored) -> std::optional<Settings::Json> {
        ThemeRules changed = decodeStored(stored);
        edit(changed);
        std::string bytes = changed.encoded();
        if (bytes.empty()) {
            failure = "Couldn't save the theme rules: they can't be written as JSON.";
            // Hands back exactly what came in, so a record that was absent stays absent.
            return stored;
        }
        return Settings::encodeData(bytes);
    });
    return failure;
}

std::vector<std::pair<std::string, std::string>> ThemeRulesSection::choices()
{
    std::vector<std::pair<std::string, std::string>> list;
    for (const OverlayTheme& t : OverlayTheme::all())
        list.emplace_back(t.id, t.name);
    // Stored where a theme id would be, so code that reads a rule has to expect this value besides
    // real ids.
    list.emplace_back("random", "Surprise me");
    return list;
}

Binding<std::string> ThemeRulesSection::calendarRule(const std::string& calendarKey)
{
    return Binding<std::string>(
        [calendarKey] {
            ThemeRules r = rules();
            auto it = r.byCalendar.find(calendarKey);
            return it == r.byCalendar.end() ? std::string() : it->second;
        },
        [calendarKey](std::string id) {
            // An empty id erases the entry, so these writes leave only calendars with a choice in
            // the map. With "a" set to "x", writing empty removes "a", and the getter above then
            // gives empty again.
            store([&](ThemeRules& r) {
                if (id.empty())
                    r.byCalendar.erase(calendarKey);
                else
                    r.byCalendar[calendarKey] = id;
            });
        });
}

View ThemeRulesSection::menu(Binding<std::string> id, std::vector<std::pair<std::string, std::string>> options) const
{
    std::vector<OvraOption<std::string>> list;
    for (auto& [value, label] : options)
        list.push_back({.value = value, .label = label});
    return OvraPicker(theme, id, std::move(list)).fixedSize();
}

View ThemeRulesSection::picker(std::string label, Binding<std::string> id) const
{
    return HStack(VAlign::Center, {Text(std::move(label)), Spacer(), menu(id, choices())});
}

View ThemeRulesSection::calendarRow(const CalendarInfo& calendar) const
{
    // A colour that can't be read as hex falls back to the theme's accent, so the row still gets
    // its dot.
    Color dot = Color::fromHex(calendar.color).value_or(theme.accent);
    // The empty value is what calendarRule() gives for a calendar without a rule, so it needs an
    // option here for the menu to show "My theme" as the current choice.
    std::vector<std::pair<std::string, std::string>> options{{"", "My theme"}};
    for (auto& choice : choices())
        options.push_back(std::move(choice));
    return HStack(Spacing(8), VAlign::Center,
                  {
                      Circle(dot).frame(8, 8),
                      Text(calendar.displayName()).lineLimit(1).truncationMode(Truncation::Tail),
                      Spacer(6),
                      menu(calendarRule(calendar.id()), std::move(options)),
                  });
}

View ThemeRulesSection::caption(std::string text) const
{
    return Text(std::move(text))
        .font(themeSystemFont(theme, 11.5))
        .foreground(theme.text.opacity(0.5))
        .fixedSize(false, true);
}

View ThemeRulesSection::body() const
{
    // The component's function can run after this struct is gone, so it captures a copy instead of
    // `this`.
    ThemeRulesSection self = *this;
    return Component("ThemeRulesSection", [self](Scope& s) {
        s.observe(observingRules());
        const OverlayTheme& t = self.theme;
        // This one read decides which rows are built; the bindings read the record again for
        // themselves.
        ThemeRules current = rules();
        Binding<bool> byTime([] { return rules().byTime; },
                             [](bool on) { store([&](ThemeRules& r) { r.byTime = on; }); });
        Views rows{
            SectionTitle("Theme rules", t),
            HStack(VAlign::Center, {Text("Change with time of day"), Spacer(), ThemedSwitch(t, byTime)}),
        };
        // Switching off only hides these pickers. The three ids stay in the record, so the earlier
        // choices are back when it is switched on again.
        if (current.byTime) {
            rows.push_back(self.picker("Morning", ruleText(&ThemeRules::morning)));
            rows.push_back(self.picker("Afternoon", ruleText(&ThemeRules::afternoon)));
            rows.push_back(self.picker("Evening", ruleText(&ThemeRules::evening)).padding(Edge::Bottom, 4));
        }
        if (!self.calendars.empty()) {
            rows.push_back(Text("By calendar").foreground(t.text.opacity(0.75)).padding(Edge::Top, 4));
            // Rows are paired with the calendar's id, so a row is known by its calendar and not by
            // its position in the list.
            std::vector<std::pair<std::string, View>> calendarRows;
            for (const CalendarInfo& calendar : self.calendars)
                calendarRows.emplace_back(calendar.id(), self.calendarRow(calendar));
            rows.push_back(ForEach(std::move(calendarRows)));
        }
        rows.push_back(self.caption(self.calendars.empty()
                                        ? "Morning is before noon, evening from 5 pm."
                                        : "A calendar's theme wins over the time of day. Morning is before noon, "
                                          "evening from 5 pm."));
        return VStack(Spacing(10), HAlign::Leading, std::move(rows));
    });
}

} // namespace ovra
