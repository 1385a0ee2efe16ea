/*
 * Builds themes with good, bad and outdated widget settings, cleans or loads them, and compares
 * the result with fixed expectations. Each prepared theme is made once, on first use, and kept in
 * a function's static, so rows can share it and hold pointers into it. Rows find widgets by
 * position, so the order in the builders is part of the test. Most rows stand alone, but the last
 * two swap meetings into the shared widget data and put the old ones back, and must run as a pair.
 */
#include "capture/checks/WidgetChecks.h"

#include "calendar/LocalCalendar.h"
#include "calendar/Meeting.h"
#include "platform/Json.h"
#include "themes/Scene.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeSharing.h"
#include "widgets/TileGrid.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetScreen.h"
#include "widgets/WidgetView.h"
#include "widgets/WidgetsLayer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ovra::WidgetChecks {

namespace {

using json::Value;

constexpr const char* playlist = "https://open.spotify.com/playlist/37i9dQZF1DX8Uebhn9wzrS?si=x";

// A scene of only these widgets: no props, no script, no widget style.
Scene widgetsScene(std::vector<WidgetSpot> widgets)
{
    Scene scene;
    scene.widgets = std::move(widgets);
    return scene;
}

// Makes a theme that breaks many limits at once. Only the first widget gets bad options; the other
// nine are there so that the round trips carry more kinds. `cleanWidgetTheme` holds the cleaned
// form.
ThemeStyle widgetTheme()
{
    std::vector<WidgetSpot> widgets;
    // Indexes the kinds without a bounds check, so the list must hold at least ten.
    for (std::size_t i = 0; i < 10; ++i)
        widgets.emplace_back(allWidgetKinds()[i], 0.1, 0.1);
    WidgetOptions& o = widgets.front().options.emplace();
    // One real zone and one invented one, to show that a bad entry is dropped without losing the
    // list.
    o.zones = std::vector<std::string>{"Europe/Paris", "Mars/Olympus"};
    o.lines = std::vector<std::string>(9, std::string(500, 'x'));
    o.rotate = 1;
    o.target = "soon";
    o.style = "zigzag";
    // The day ends before it starts, which cleaning must resolve.
    o.start = 20;
    o.end = 2;
    o.image = "../../etc";
    Scene scene = widgetsScene(std::move(widgets));
    // The radius, the opacity and the accent are invalid; the text colour "color2" is valid and
    // must survive.
    scene.widgetStyle = WidgetStyle{WidgetCard::Glass, 99, 3, FontChoice::Fraunces, "javascript:", "color2"};
    ThemeStyle style = ThemePresets::dashboard();
    style.scene = std::move(scene);
    return style;
}

// Creates the options even when style and link are both empty, so cleaning sees a widget with
// options rather than one without.
WidgetSpot withOptions(WidgetKind kind, std::optional<std::string> style, std::optional<std::string> link, double x, double y)
{
    WidgetSpot spot(kind, x, y);
    WidgetOptions& o = spot.options.emplace();
    o.style = std::move(style);
    o.link = std::move(link);
    return spot;
}

// The rows read it by position: 0 is a valid music widget, 1 has a style and a link that music
// doesn't accept, and 2 has a music style on a day widget.
const ThemeStyle& cleanSpotifyTheme()
{
    static const ThemeStyle clean = [] {
        ThemeStyle style;
        style.scene = widgetsScene({
            withOptions(WidgetKind::Music, "vinyl", playlist, 0.06, 0.08),
            withOptions(WidgetKind::Music, "ring", "https://music.example.com/playlist/1", 0.06, 0.08),
            withOptions(WidgetKind::Day, "vinyl", std::nullopt, 0.06, 0.08),
        });
        return style.sanitised();
    }();
    return clean;
}

// The widgets of the two themes written with the old kind names, joined.
const std::vector<WidgetSpot>& oldKinds()
{
    // Old names can only be tested from raw JSON, as the current enum no longer has them. A theme
    // that fails to load adds no widgets, which is why rows check the size before indexing.
    static const std::vector<WidgetSpot> loaded = [] {
        auto read = [](Value widgets) {
            auto style = ThemeStyle::lenient(Value{{"scene", {{"widgets", std::move(widgets)}}}});
            return style && style->scene ? style->scene->widgets : std::vector<WidgetSpot>{};
        };
        // These ten take positions 0 to 9 and the six below 10 to 15. The expected list and the
        // rows that index it, such as 2 for the zones and 14 for the lines, rely on this order.
        std::vector<WidgetSpot> all = read(Value::array({
            {{"kind", "clock"}},
            {{"kind", "date"}},
            {{"kind", "worldClock"}, {"options", {{"zones", Value::array({"Asia/Tokyo"})}}}},
            {{"kind", "calendar"}},
            {{"kind", "agenda"}},
            {{"kind", "nextUp"}},
            {{"kind", "countdown"}},
            {{"kind", "dayProgress"}, {"options", {{"style", "ring"}}}},
            {{"kind", "freeTime"}},
            {{"kind", "focus"}},
        }));
        std::vector<WidgetSpot> more = read(Value::array({
            {{"kind", "nowPlaying"}},
            {{"kind", "spotify"}, {"options", {{"style", "vinyl"}}}},
            {{"kind", "spotify"}},
            {{"kind", "battery"}},
            {{"kind", "text"}, {"options", {{"lines", Value::array({"hi"})}}}},
            {{"kind", "dayProgress"}},
        }));
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }();
    return loaded;
}

// Returns null when the scene, the widget or its options are missing. The pointer leads into
// `style`, so the theme must outlive it; the callers pass statics.
const WidgetOptions* optionsAt(const ThemeStyle& style, std::size_t index)
{
    if (!style.scene || style.scene->widgets.size() <= index || !style.scene->widgets[index].options)
        return nullptr;
    return &*style.scene->widgets[index].options;
}

std::string kindAndLook(const WidgetSpot& w) { return std::string(rawValue(w.kind)) + "/" + w.look(); }

std::string encodedList(const std::vector<WidgetSpot>& widgets)
{
    std::string text = "[";
    for (const WidgetSpot& w : widgets) {
        // The text starts with the bracket, so a length above 1 means a widget has already been
        // written and a comma is due.
        if (text.size() > 1)
            text += ",";
        text += json::encodeText(w);
    }
    return text + "]";
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The resize theme cleaned: a zoomed clock with a box far outside its limits, and a weather widget
// never resized.
const ThemeStyle& cleanResizeTheme()
{
    // The width 5000 is above the limit and the height 10 below it, so both ends of the clamp are
    // tested, along with the zoom of 1.4.
    static const ThemeStyle clean = [] {
        WidgetSpot clock(WidgetKind::Time, "clock", 0.06, 0.08);
        clock.size = 1.4;
        clock.w = 5000;
        clock.h = 10;
        ThemeStyle style;
        style.scene = widgetsScene({clock, WidgetSpot(WidgetKind::Weather, 0.06, 0.08)});
        return style.sanitised();
    }();
    return clean;
}

// Position 0 is the clock and 1 the weather widget; null when cleaning left fewer. The pointer
// stays valid because the theme is static.
const WidgetSpot* resized(std::size_t index)
{
    const ThemeStyle& style = cleanResizeTheme();
    return style.scene && style.scene->widgets.size() > index ? &style.scene->widgets[index] : nullptr;
}

// A box needs both sides; with only one set, the natural size is used.
Size box(const WidgetSpot& w) { return w.w && w.h ? Size{*w.w, *w.h} : WidgetView::natural(w); }

std::string sizeText(Size s) { return json::numberText(s.width) + " x " + json::numberText(s.height); }

// `from` and `to` are seconds after `day`, so 36'000 is 10:00 when `day` is a midnight without a
// clock change before then. The id doubles as the title.
Meeting testMeeting(const char* id, SystemTime day, double from, double to)
{
    // Doubles don't convert to the system clock's whole ticks by themselves, hence the cast, which
    // drops any fraction of a tick.
    auto at = [day](double s) { return day + std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(s)); };
    Meeting m;
    m.id = id;
    m.title = id;
    m.start = at(from);
    m.end = at(to);
    m.attendeeCount = 1;
    m.calendarName = "x";
    m.triggersOverlay = true;
    m.isOrganizer = true;
    return m;
}

} // namespace

const ThemeStyle& cleanWidgetTheme()
{
    static const ThemeStyle clean = widgetTheme().sanitised();
    return clean;
}

CheckRows model()
{
    return {
        {"widgets: zones and lines cleaned",
         [] {
             // Of the two zones only the real one stays, the nine lines are cut to 6, and each
             // 500-character line to 120, checked on the first.
             const WidgetOptions* o = optionsAt(cleanWidgetTheme(), 0);
             return seen(o && o->zones == std::vector<std::string>{"Europe/Paris"} && o->lines && o->lines->size() == 6 &&
                             o->lines->front().size() == 120,
                         o ? json::encodeText(*o) : "no options");
         }},
        {"widgets: options clamped",
         [] {
             // The rotation rises from 1 to 3, the unreadable target and the picture path are
             // dropped, and "zigzag" falls back to "clock". With the start at 20, the end moves
             // from 2 to 21, one hour later.
             const WidgetOptions* o = optionsAt(cleanWidgetTheme(), 0);
             return seen(o && o->rotate == 3 && !o->target && o->style == "clock" && o->end == 21 && !o->image,
                         o ? json::encodeText(*o) : "no options");
         }},
        {"widgets: style cleaned",
         [] {
             const ThemeStyle& t = cleanWidgetTheme();
             // The radius drops from 99 to 40 and the opacity from 3 to 1; the accent is removed
             // rather than replaced.
             const auto* s = t.scene && t.scene->widgetStyle ? &*t.scene->widgetStyle : nullptr;
             return seen(s && s->radius == 40 && s->opacity == 1 && !s->accent && s->text == "color2",
                         s ? json::encodeText(*s) : "no widget style");
         }},
        {"widgets: file round trip with every kind",
         [] {
             // Uses the cleaned theme, because reading cleans too and the raw one could never come
             // back equal.
             auto bytes = ThemeSharing::fileData("All widgets", cleanWidgetTheme());
             return seen(bytes && ThemeSharing::read(*bytes).style == cleanWidgetTheme());
         }},
        {"widgets: link round trip",
         [] {
             auto link = ThemeSharing::link("All widgets", cleanWidgetTheme());
             // The result sets its own name to show the link's length, known only after the link
             // is made.
             RowResult r;
             r.name = "widgets: link round trip (" + std::to_string(link ? link->size() : 0) + " chars)";
             r.passed = link && ThemeSharing::readLink(*link).style == cleanWidgetTheme();
             return r;
         }},
        {"spotify: style and playlist link kept",
         [] {
             const WidgetOptions* o = optionsAt(cleanSpotifyTheme(), 0);
             return seen(o && o->style == "vinyl" && o->link, o ? json::encodeText(*o) : "no options");
         }},
        {"spotify: wrong style and non-Spotify link cleaned",
         [] {
             // The two faults are handled differently: the unknown style falls back to "bar",
             // while the foreign link is removed.
             const WidgetOptions* o = optionsAt(cleanSpotifyTheme(), 1);
             return seen(o && o->style == "bar" && !o->link, o ? json::encodeText(*o) : "no options");
         }},
        {"widgets: styles are per kind",
         [] {
             // "vinyl" is valid for music, as the row for position 0 shows, yet a day widget must
             // not keep it.
             const WidgetOptions* o = optionsAt(cleanSpotifyTheme(), 2);
             return seen(o && o->style == "bar", o ? json::encodeText(*o) : "no options");
         }},
        {"spotify: song links",
         [] {
             // The app's own track form becomes a web address; a script address gives no link at
             // all.
             auto song = WidgetData::openURL("spotify:track:abc");
             auto script = WidgetData::openURL("javascript:alert(1)");
             return seen(song == "https://open.spotify.com/track/abc" && !script, song.value_or("no link"));
         }},
        {"widgets: unknown kinds skipped on load",
         [] {
             // The unknown kind must cost only its own widget, not the whole theme. The one left
             // is written as "battery" and loads as "system".
             auto s = ThemeStyle::lenient(
                 Value{{"scene", {{"widgets", Value::array({{{"kind", "hologram"}}, {{"kind", "battery"}, {"card", "solid"}}})}}}});
             std::string kinds;
             if (s && s->scene)
                 for (const WidgetSpot& w : s->scene->widgets)
                     kinds += std::string(kinds.empty() ? "" : " ") + std::string(rawValue(w.kind));
             return seen(s && s->scene && kinds == "system", kinds);
         }},
        {"widgets: old kinds load as the new ones",
         [] {
             // In the order of `oldKinds`. Several old kinds become looks of one new kind, and
             // options choose the look where given: "dayProgress" with "ring" gives "day/ring",
             // without it "day/bar".
             static const std::vector<std::string> expected{
                 "time/clock", "time/date", "time/world", "time/month", "meetings/list", "meetings/next",
                 "meetings/countdown", "day/ring", "day/free", "day/focus", "music/compact", "music/vinyl",
                 "music/bar", "system/", "text/", "day/bar"};
             std::vector<std::string> loaded;
             std::string list;
             for (const WidgetSpot& w : oldKinds()) {
                 loaded.push_back(kindAndLook(w));
                 list += std::string(list.empty() ? "" : ", ") + "\"" + loaded.back() + "\"";
             }
             RowResult r;
             r.name = "widgets: old kinds load as the new ones ([" + list + "])";
             r.passed = loaded == expected;
             return r;
         }},
        {"widgets: old options carry over",
         [] {
             const auto& w = oldKinds();
             // The size is tested first because position 14 is read below; `&&` stops before any
             // index past the end.
             return seen(w.size() >= 15 && w[2].options && w[2].options->zones == std::vector<std::string>{"Asia/Tokyo"} &&
                         w[14].options && w[14].options->lines == std::vector<std::string>{"hi"});
         }},
        {"widgets: saved under the new names",
         [] {
             std::string text = encodedList(oldKinds());
             return seen(!contains(text, "\"worldClock\"") && contains(text, "\"time\""), text);
         }},
        {"widgets: home hides only the plain clock and today's list",
         [] {
             const auto& w = oldKinds();
             // Position 0 is the plain clock and 4 the meeting list, both hidden. The date at 1
             // must stay, and so must the time widget that home itself starts with, or adding it
             // would show nothing.
             return seen(w.size() >= 5 && TileGrid::hiddenOnHome(w[0]) && TileGrid::hiddenOnHome(w[4]) &&
                         !TileGrid::hiddenOnHome(w[1]) && !TileGrid::hiddenOnHome(TileGrid::starter(WidgetKind::Time, WidgetScreen::Home)));
         }},
        {"widgets: meeting notes are plain text without the call boilerplate",
         [] {
             // The line break tag must become a newline, and the paragraph with the invitation and
             // its address must vanish without leaving blank lines behind.
             auto notes = Meeting::plainNotes(std::string("<p>Agenda:<br>1. Icons</p><p>Join Zoom Meeting ") +
                                              "https://zoom.us/j/1" + "</p>");
             return seen(notes == "Agenda:\n1. Icons", notes.value_or("no notes"));
         }},
    };
}

CheckRows resizeAndData(SystemTime now)
{
    SystemTime day = LocalCalendar::startOfDay(now);
    // Nine hours after the start of the day, the moment from which the last two rows ask for free
    // time and the next meeting.
    SystemTime nine = day + std::chrono::seconds(32'400);
    // Carries the real meetings from the free time row to the one after it, which restores them.
    auto saved = std::make_shared<std::vector<Meeting>>();
    return {
        {"board: widget saves its kind and look",
         [] {
             std::string text = json::encodeText(WidgetSpot(WidgetKind::Board, "tasks", 0.06, 0.08));
             return seen(contains(text, "\"board\"") && contains(text, "\"tasks\""), text);
         }},
        {"resize: box clamped to the kind's limits, zoom folded in",
         [] {
             const WidgetSpot* clock = resized(0);
             // The limits are asked for rather than written out, so the row holds when they
             // change. The too wide, too low clock must end at the largest width and the smallest
             // height, with its zoom back at 1.
             auto [smallest, largest] = WidgetSpot::sizeLimits(WidgetKind::Time, "clock");
             return seen(clock && clock->w == largest.width && clock->h == smallest.height && clock->size == 1,
                         clock ? json::encodeText(*clock) : "no clock");
         }},
        {"resize: unresized widgets keep their natural size",
         [] {
             const WidgetSpot* weather = resized(1);
             // Cleaning must not write a box into a widget that never had one, or its size would
             // stay fixed when the natural size changes.
             return seen(weather && !weather->w && box(*weather) == WidgetView::natural(*weather),
                         weather ? json::encodeText(*weather) : "no weather widget");
         }},
        {"resize: placement uses the box",
         [] {
             const WidgetSpot* clock = resized(0);
             auto [smallest, largest] = WidgetSpot::sizeLimits(WidgetKind::Time, "clock");
             return seen(clock && box(*clock) == Size{largest.width, smallest.height}, clock ? sizeText(box(*clock)) : "no clock");
         }},
        {"resize: box round-trips",
         [] {
             const WidgetSpot* clock = resized(0);
             if (!clock)
                 return seen(false, "no clock");
             std::string text = json::encodeText(*clock);
             Value value;
             if (!json::parse(text, value))
                 return seen(false, text);
             // Goes through text and not just a JSON value, so rounding in the written numbers
             // would show up as a difference.
             WidgetSpot back = WidgetSpot::decode(value);
             return seen(back.w == clock->w && back.h == clock->h, text);
         }},
        {"home: the clear zone is the clock and agenda plus a margin",
         [] {
             // The margin is 16 on each side: 100 - 16 = 84 for the corner, 200 + 32 = 232 for the
             // width and 100 + 32 = 132 for the height. Without a rectangle there is no zone.
             auto zone = WidgetsLayer::clearZone(Rect{100, 100, 200, 100});
             return seen(zone == Rect{84, 84, 232, 132} && !WidgetsLayer::clearZone(std::nullopt),
                         zone ? sizeText(zone->size()) : "no zone");
         }},
        {"board: every look allowed on home",
         [] {
             auto styles = TileGrid::homeStyles(WidgetKind::Board);
             std::string text;
             for (const auto& s : styles)
                 text += (text.empty() ? "" : " ") + s;
             // Vectors compare in order, so the sequence of the looks counts as well as their
             // names.
             return seen(styles == std::vector<std::string>{"full", "tasks", "notes"}, text);
         }},
        {"widgets: countdown dates",
         [] {
             return seen(WidgetOptions::date("2026-12-25") && WidgetOptions::date("2026-12-25T09:30") &&
                         !WidgetOptions::date("soon"));
         }},
        {"widgets: free time",
         [saved, day, nine] {
             WidgetData& data = WidgetData::shared();
             // Works on a copy in which only today's meetings change, so the rest of the shown
             // data stays as it was.
             WidgetData::Shown shown = data.shown();
             *saved = shown.today;
             // The meetings overlap: 10:00 to 11:00 and 10:30 to 12:00. Together they take 2 of
             // the 9 hours between 9 and 18, leaving 7 hours or 25'200 seconds. Subtracting each
             // by itself would count the shared half hour twice and give 23'400.
             shown.today = {testMeeting("a", day, 36'000, 39'600), testMeeting("b", day, 37'800, 43'200)};
             data.show(std::move(shown));
             double free = data.freeTime(nine, 9, 18);
             return seen(std::abs(free - 25'200) < 1, json::numberText(free));
         }},
        {"widgets: next up skips the current meeting",
         [saved, nine] {
             WidgetData& data = WidgetData::shared();
             // Relies on the two meetings left by the row above. "a" starts first but is named as
             // the current meeting, so "b" must come next.
             auto next = data.nextUp(nine, std::string("a"));
             WidgetData::Shown shown = data.shown();
             // Puts the real meetings back before judging the result, so a failing row restores
             // them too. The move empties `saved`, so this can be done only once per free time
             // run.
             shown.today = std::move(*saved);
             data.show(std::move(shown));
             return seen(next && next->id == "b", next ? next->id : "none");
         }},
    };
}

} // namespace ovra::WidgetChecks
