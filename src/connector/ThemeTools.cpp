// The theme tools' handlers: listing, reading, making, changing, applying and deleting themes.
#include "connector/OvraConnector.h"

#include "platform/AssetStore.h"
#include "platform/Base64.h"
#include "platform/MainLoop.h"
#include "platform/Settings.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemeRules.h"
#include "themes/services/CalendarDirectory.h"
#include "themes/services/OvraSignals.h"

#include <nlohmann/json.hpp>

namespace ovra::OvraConnector {

namespace {

const std::string randomText = "random (a different designed theme each meeting)";
const std::string inUseMeans =
    "The default meeting theme (Ovra → Appearance, or apply_theme with no scope). Calendar rules, then "
    "time-of-day rules, override it per meeting; \"random\" picks a designed theme each meeting. right_now is what a "
    "meeting starting now gets if its calendar has no rule. It changes only when someone picks a theme (on the Mac "
    "or with apply_theme; the newest pick wins when they sync). Ovra has no desktop mode.";

std::string tierWord(ThemeTier tier)
{
    switch (tier) {
    case ThemeTier::Designed: return "designed";
    case ThemeTier::Minimal: return "minimal";
    case ThemeTier::Custom: return "mine";
    }
    return "mine";
}

// Falls back to "midnight" when the setting is absent or not a string. The result isn't checked
// against the library and may be "random", so callers must not assume it names a theme.
std::string defaultThemeID()
{
    auto stored = Settings::standard().value("theme");
    return stored && stored->is_string() ? stored->get<std::string>() : "midnight";
}

// An absent setting is decoded from an empty string, the same starting point apply uses.
ThemeRules storedRules()
{
    return ThemeRules::decode(Settings::standard().data(ThemeRules::settingsKey).value_or(std::string()));
}

// "none" and "random" are words of the rules and not themes, so they are answered before the
// lookup.
std::string nameFor(const std::string& themeID)
{
    if (themeID == "none")
        return "no rule";
    if (themeID == "random")
        return randomText;
    return OverlayTheme::named(themeID).name;
}

} // namespace

// The lookup that guards the other handlers: it throws for an unknown id, so what follows can rely
// on having a theme. The match is moved out of the list, which therefore must not be one that
// others go on reading.
OverlayTheme existing(const std::string& id)
{
    for (OverlayTheme& theme : OverlayTheme::all())
        if (theme.id == id)
            return std::move(theme);
    throw Failure("No theme with id " + id + ". Use list_themes to see them.");
}

// Returns the id to change and a note for the user. A custom theme comes back as it is with an
// empty note; a built-in one is first copied and the copy's id returned. This writes to the
// library, so callers should finish their checks before calling it.
std::pair<std::string, std::string> editable(const std::string& id)
{
    OverlayTheme theme = existing(id);
    if (theme.tier == ThemeTier::Custom)
        return {id, ""};
    std::optional<ThemeStyle> style = ThemeLibrary::style(id);
    if (!style)
        throw Failure("No theme with id " + id + ".");
    // The copy must not point at the image of the theme it came from.
    style->imagePath.reset();
    std::string copyName = cutName(theme.name + " (mine)");
    std::string copy = ThemeLibrary::add(copyName, *style);
    // Posted after the add, so whoever reloads on the signal finds the copy.
    OvraSignals::postThemesChanged();
    return {copy, theme.name + " is built in, so I copied it to '" + copy + "' (" + copyName +
                      ") and changed the copy. Use id " + copy + " from now on. "};
}

// Keeps two answers apart: in_use is the stored default, while right_now also takes the
// time-of-day rule into account. Calendar rules are listed but not applied, as there is no meeting
// here to match them with.
json::Value listThemes()
{
    std::string stored = defaultThemeID();
    ThemeRules rules = storedRules();

    // The default stands unless the rule for this hour is "random" or names a theme that exists,
    // so a rule left behind by a deleted theme has no effect.
    std::string rightNow = stored;
    if (rules.byTime) {
        int hour = localHour(systemNow());
        // Hours 0–11 are morning, 12–16 afternoon and 17–23 evening, so 3 at night counts as
        // morning.
        const std::string& rule = hour < 12 ? rules.morning : hour < 17 ? rules.afternoon : rules.evening;
        if (rule == "random" || OverlayTheme::exists(rule))
            rightNow = rule;
    }

    json::Value themes = json::Value::array();
    for (const OverlayTheme& theme : OverlayTheme::all())
        themes.push_back({
            {"id", theme.id},
            {"name", theme.name},
            {"tier", tierWord(theme.tier)},
            {"effect", theme.animation ? std::string(rawValue(*theme.animation)) : "none"},
            {"in_use", theme.id == stored},
        });

    json::Value byCalendar = json::Value::object();
    for (const auto& [calendar, themeID] : rules.byCalendar)
        byCalendar[calendar] = themeID;
    // Either the word "off" or an object with the three parts of the day; rules kept while byTime
    // is off aren't shown.
    json::Value timeOfDay = "off";
    if (rules.byTime)
        timeOfDay = {{"morning", rules.morning}, {"afternoon", rules.afternoon}, {"evening", rules.evening}};

    json::Value calendars = json::Value::array();
    for (const auto& entry : CalendarDirectory::load())
        calendars.push_back({{"id", entry.id}, {"name", entry.name}});

    return {
        {"in_use", stored == "random" ? randomText : stored},
        {"in_use_means", inUseMeans},
        {"right_now", rightNow},
        {"themes", std::move(themes)},
        {"rules", {{"by_calendar", std::move(byCalendar)}, {"time_of_day", std::move(timeOfDay)}}},
        {"calendars", std::move(calendars)},
        {"assets", AssetStore::listing()},
    };
}

json::Value themeInfo(const std::string& id)
{
    OverlayTheme theme = existing(id);
    // A theme without a stored style is described by the default one. imagePath is left out
    // because it isn't a setting the assistant can change: merge drops it from patches too.
    json::Value style = dict(ThemeLibrary::style(id).value_or(ThemeStyle{}));
    style.erase("imagePath");
    return {{"id", theme.id}, {"name", theme.name}, {"tier", tierWord(theme.tier)}, {"style", std::move(style)}};
}

// Lays the patch over a default style, or over that of based_on, then stores the result. An
// unknown based_on id or a bad patch throws before the add, so a failed call leaves no theme
// behind. A based_on that isn't a string is ignored.
json::Value create(const json::Value& arguments)
{
    std::string name = cutName(str(arguments, "name"));
    ThemeStyle start;
    if (auto basedOn = arguments.find("based_on"); basedOn != arguments.end() && basedOn->is_string()) {
        std::string id = basedOn->get<std::string>();
        auto style = ThemeLibrary::style(id);
        if (!style)
            throw Failure("No theme with id " + id + ".");
        start = std::move(*style);
        start.imagePath.reset();
    }
    json::Value patch = json::Value::object();
    if (auto s = arguments.find("style"); s != arguments.end() && s->is_object())
        patch = *s;
    auto [style, notes] = merge(patch, start);

    std::string id = ThemeLibrary::add(name, style);
    bool apply = false;
    if (auto a = arguments.find("apply"); a != arguments.end() && a->is_boolean())
        apply = a->get<bool>();
    // Comes after the add, so the setting names a theme that is already in the library.
    if (apply)
        Settings::standard().set("theme", id);
    OvraSignals::postThemesChanged();

    OverlayTheme theme = OverlayTheme::named(id);
    json::Value answer = {{"id", id}, {"name", theme.name}, {"applied", apply}, {"notes", notes}};
    return withPreview(json(answer), theme);
}

// Works out the whole new style first and only then writes. For a built-in theme the changes land
// in a copy, and the answer carries the copy's id along with a "copied" note.
json::Value update(const json::Value& arguments)
{
    std::string id = str(arguments, "id");
    OverlayTheme theme = existing(id);
    bool builtIn = theme.tier != ThemeTier::Custom;
    std::optional<ThemeStyle> stored = ThemeLibrary::style(id);
    // Only a built-in theme needs a stored style here; a custom one without it starts from the
    // defaults.
    if (builtIn && !stored)
        throw Failure("No theme with id " + id + ".");
    ThemeStyle base = stored.value_or(ThemeStyle{});
    if (builtIn)
        base.imagePath.reset();

    json::Value patch = json::Value::object();
    if (auto s = arguments.find("style"); s != arguments.end() && s->is_object())
        patch = *s;
    // The patch is checked before a built-in theme is copied, so a bad patch leaves no copy behind.
    auto [style, notes] = merge(patch, base);
    // merge drops imagePath from the patch, so the image is settled here: a custom theme keeps its
    // own and a copy has none.
    style.imagePath = builtIn ? std::nullopt : base.imagePath;

    std::optional<std::string> name;
    if (auto n = arguments.find("name"); n != arguments.end() && n->is_string())
        name = cutName(n->get<std::string>());
    auto [changed, note] = editable(id);
    // A fresh copy still has the unpatched style, which this replaces. A new name also goes to the
    // copy, not to the built-in theme.
    ThemeLibrary::update(changed, style, name);
    OvraSignals::postThemesChanged();

    OverlayTheme now = OverlayTheme::named(changed);
    json::Value answer = {{"id", changed}, {"name", now.name}, {"notes", notes}};
    // The note ends in a space so that text can follow it; as a value of its own it is trimmed.
    if (!note.empty())
        answer["copied"] = note.substr(0, note.find_last_not_of(' ') + 1);
    return withPreview(json(answer), now);
}

// Scope "default" sets the theme for all meetings without a rule; "calendar" and the three parts
// of the day change the stored rules. Every bad argument throws before the first write.
std::string apply(const json::Value& arguments)
{
    std::string themeID = str(arguments, "theme_id");
    std::string scope = "default";
    if (auto s = arguments.find("scope"); s != arguments.end() && s->is_string())
        scope = s->get<std::string>();
    // "none" means removing a calendar's rule, so it skips the lookup for that scope only.
    if (!(scope == "calendar" && themeID == "none") && !ThemeRules::exists(themeID))
        throw Failure("No theme with id " + themeID + ".");

    Settings& settings = Settings::standard();
    if (scope == "default") {
        settings.set("theme", themeID);
    } else {
        std::string calendarID;
        if (scope == "calendar") {
            auto c = arguments.find("calendar_id");
            if (c == arguments.end() || !c->is_string() || c->get_ref<const std::string&>().empty())
                throw Failure("calendar_id is needed for scope 'calendar'.");
            calendarID = c->get<std::string>();
        } else if (scope != "morning" && scope != "afternoon" && scope != "evening") {
            throw Failure("Unknown scope " + scope + ".");
        }
        // Read and written under the settings lock, so a change the app makes meanwhile isn't lost.
        settings.update(ThemeRules::settingsKey, [&](std::optional<Settings::Json> old) -> std::optional<Settings::Json> {
            // The rules are kept as base64 text under "$data". A missing or undecodable value
            // leaves bytes empty, and the rules are decoded from that.
            std::string bytes;
            if (old && old->is_object())
                if (auto data = old->find("$data"); data != old->end() && data->is_string())
                    bytes = base64::decode(data->get<std::string>()).value_or(std::string());
            ThemeRules rules = ThemeRules::decode(bytes);
            if (scope == "calendar") {
                if (themeID == "none")
                    rules.byCalendar.erase(calendarID);
                else
                    rules.byCalendar[calendarID] = themeID;
            } else {
                (scope == "morning" ? rules.morning : scope == "afternoon" ? rules.afternoon : rules.evening) = themeID;
                // One switch covers all three parts of the day: setting only the evening also
                // brings the stored morning and afternoon rules into force.
                rules.byTime = true;
            }
            std::string encoded = rules.encoded();
            // An empty encoding is taken as a failure, and the old value is kept so that the
            // existing rules aren't wiped.
            if (encoded.empty())
                return old;
            return Settings::encodeData(encoded);
        });
    }
    OvraSignals::postThemesChanged();

    if (scope == "default")
        return "Now using " + nameFor(themeID) + " for meetings.";
    return "Set " + scope + " rule: " + nameFor(themeID) + ".";
}

// The theme is read before it is removed, as its name is needed for the answer.
std::string remove(const std::string& id)
{
    OverlayTheme theme = existing(id);
    if (theme.tier != ThemeTier::Custom)
        throw Failure("Only the user's own themes can be deleted.");
    ThemeLibrary::remove(id, false);
    // The default is reset only if it is the deleted theme. Comparing inside update works on the
    // current value, so a theme picked in the meantime stays.
    Settings::standard().update("theme", [&](std::optional<Settings::Json> old) -> std::optional<Settings::Json> {
        if (old && old->is_string() && *old == id)
            return Settings::Json("midnight");
        return old;
    });
    OvraSignals::postThemesChanged();
    return "Deleted " + theme.name + ".";
}

} // namespace ovra::OvraConnector
