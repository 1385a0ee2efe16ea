/*
 * Ties each widget kind to its stored name, its texts and its symbol name, and translates the
 * names of older widgets into a kind plus a style key. One table is indexed by the enum's numeric
 * value, so a lookup by kind is a plain array access, while a lookup by name scans the table and
 * casts the index it finds back to the enum. A second table answers for the older names. The lists
 * returned by reference are built on first use and then shared by all callers.
 */
#include "themes/WidgetKind.h"

#include <array>

namespace ovra {

namespace {

struct KindInfo {
    std::string_view raw, label, symbol, blurb;
};

// Rows must stand in the order of the WidgetKind enumerators: WidgetKind::Day has the value 2 and
// so reads the third row. A new kind needs its row at the matching position and a larger array
// size; with too few rows the code still compiles and the last entries are empty.
constexpr std::array<KindInfo, 12> kinds{{
    {"time", "Time", "clock", "The time, the date, other cities or the month."},
    {"meetings", "Meetings", "calendar", "What's next, the rest of today, a countdown or meeting prep."},
    {"day", "Your day", "chart.bar.fill", "Workday progress, free time or how busy today is."},
    {"board", "Notes & Tasks", "checklist.checked", "Your tasks and notes, side by side: tick, date and pin them right here."},
    {"music", "Music", "music.note", "What's playing, with Spotify search and playlists."},
    {"text", "Note", "text.quote", "Your own words, a quote or a word of the day."},
    {"image", "Picture", "photo", "A picture of your choice."},
    {"weather", "Weather", "cloud.sun", "Your city's weather."},
    {"system", "System", "gauge.with.dots.needle.50percent", "Battery, CPU, memory and network."},
    {"bluetooth", "Bluetooth", "headphones", "Your AirPods and headphones: click one to switch to it."},
    {"reminders", "Reminders", "checklist", "Today's reminders, to tick off."},
    {"breathe", "Breathing guide", "wind", "A slow breathing guide."},
}};

struct Legacy {
    std::string_view name;
    WidgetKind kind;
    std::string_view style;
};

// Each style here is a key that WidgetOptions::styles lists for the same kind. The empty one, for
// "battery", stands for no style, and legacyWidget reports it as nullopt.
constexpr std::array<Legacy, 13> legacies{{
    {"clock", WidgetKind::Time, "clock"},
    {"date", WidgetKind::Time, "date"},
    {"worldClock", WidgetKind::Time, "world"},
    {"calendar", WidgetKind::Time, "month"},
    {"agenda", WidgetKind::Meetings, "list"},
    {"nextUp", WidgetKind::Meetings, "next"},
    {"countdown", WidgetKind::Meetings, "countdown"},
    {"dayProgress", WidgetKind::Day, "bar"},
    {"freeTime", WidgetKind::Day, "free"},
    {"focus", WidgetKind::Day, "focus"},
    {"nowPlaying", WidgetKind::Music, "compact"},
    {"spotify", WidgetKind::Music, "bar"},
    {"battery", WidgetKind::System, ""},
}};

} // namespace

// The four accessors index without a bounds check, so k has to be a declared enumerator.
std::string_view rawValue(WidgetKind k) { return kinds[std::size_t(k)].raw; }
std::string_view label(WidgetKind k) { return kinds[std::size_t(k)].label; }
std::string_view blurb(WidgetKind k) { return kinds[std::size_t(k)].blurb; }
std::string_view symbol(WidgetKind k) { return kinds[std::size_t(k)].symbol; }

// The match is exact and case-sensitive, and older names aren't found here; WidgetSpot::decode
// tries legacyWidget after this fails.
std::optional<WidgetKind> widgetKindNamed(std::string_view s)
{
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].raw == s)
            return WidgetKind(i);
    return std::nullopt;
}

const std::vector<WidgetKind>& allWidgetKinds()
{
    static const std::vector<WidgetKind> all = [] {
        std::vector<WidgetKind> list;
        for (std::size_t i = 0; i < kinds.size(); ++i)
            list.push_back(WidgetKind(i));
        return list;
    }();
    return all;
}

const std::vector<WidgetGroup>& widgetGroups()
{
    using K = WidgetKind;
    // Each kind stands in exactly one group. Nothing checks this, so a new kind has to be added
    // here by hand.
    static const std::vector<WidgetGroup> groups{
        {"Time and day", {K::Board, K::Time, K::Meetings, K::Day, K::Reminders}},
        {"Media", {K::Music, K::Text, K::Image, K::Weather}},
        {"System and calm", {K::Bluetooth, K::System, K::Breathe}},
    };
    return groups;
}

const std::vector<std::string_view>& legacyWidgetNames()
{
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> list;
        for (const auto& l : legacies)
            list.push_back(l.name);
        return list;
    }();
    return names;
}

// The style view points into the constant table, so it stays valid for the whole run.
std::optional<std::pair<WidgetKind, std::optional<std::string_view>>> legacyWidget(std::string_view name)
{
    for (const auto& l : legacies)
        if (l.name == name)
            return std::pair{l.kind, l.style.empty() ? std::nullopt : std::optional(l.style)};
    return std::nullopt;
}

} // namespace ovra
