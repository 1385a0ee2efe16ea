#pragma once

#include "platform/Geometry.h"
#include "platform/MainLoop.h"
#include "themes/OverlayTheme.h"
#include "themes/WidgetSpot.h"
#include "themes/WidgetStyle.h"
#include "ui/views/Forward.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

struct LiveTick;
struct Meeting;
class RemindersSource;
class SystemStats;
class WidgetData;

// The shared feeds a widget view reads; each one unset means its shared instance.
struct WidgetFeeds {
    WidgetData* data = nullptr;
    RemindersSource* reminders = nullptr;
    SystemStats* stats = nullptr;
};

// One placed widget in its card (none, glass or solid), with the kind view its kind and look pick.
// A value: it keeps no state and starts nothing by itself; periodic redraws run only while live.
class WidgetView {
public:
    WidgetView(WidgetSpot spot, OverlayTheme theme, WidgetStyle style, bool live, std::optional<std::string> current = {},
               WidgetFeeds feeds = {});

    View body() const;

    // Makes the face of a kind (a kind whose view lives in a folder above this one); an empty
    // factory takes it away, and the kind shows as it does without one. Installed at start-up.
    using KindView = std::function<View(const WidgetView&)>;
    static void installKindView(WidgetKind kind, KindView factory);

    // The box a widget takes when its spot gives no width and height, by kind and look.
    static Size natural(const WidgetSpot& spot);
    // Whether the content hangs from the top of its frame instead of being centred.
    static bool topAligned(const WidgetSpot& spot);
    // The colour a widget style's colour key names: a theme role, "#RRGGBB", else the accent.
    static Color color(const std::string& key, const OverlayTheme& theme);

    WidgetCard card() const;
    double inset() const;
    // The room inside the card; none without both `w` and `h`.
    std::optional<Size> box() const;
    // How far a face of that natural size may grow: 1 without a box, never below 0.7.
    double grow(Size naturalSize, double largest) const;
    HAlign alignment() const;
    // The small heading above a face's content.
    View caption(const std::string& text) const;
    // Clock text: the fixed pattern the `hours24` option asks for, else the short time style.
    std::string time(SystemTime date, const std::optional<std::string>& zone = std::nullopt) const;
    // Now for a redraw: the clock's override, else the tick's date plus its offset.
    static SystemTime now(const LiveTick& tick);

    // The time faces.
    View clock(SystemTime now, double size, bool showDate, double scale) const;
    View date(SystemTime now, double size, double scale) const;
    View worldClock(SystemTime now) const;
    // The clocks as drawn: built once, their times and the zones' days following the clock by
    // themselves, a minute at a time.
    View clockFace(double size, bool showDate, double scale) const;
    View worldClockFace() const;
    // The world clock's scale for a column count, and the zones it shows.
    double worldScale(int columns, std::size_t zones) const;
    std::vector<std::string> worldZones() const;
    static std::string cityName(const std::string& zone);
    // The zone's day against the local one ("Today", "Tomorrow", "Yesterday") and, a minute or more
    // apart, its offset from the local zone: "Today, +5:30h".
    static std::string offset(const std::string& zone, SystemTime now);

    // The working day's window in hours after midnight: 9 and 18 unless the options say; an end
    // not after the start becomes min(start + 1, 24).
    struct DayWindow {
        double start = 9;
        double end = 18;
    };
    DayWindow dayWindow() const;
    // How far now is through the window, 0…1.
    double dayFraction(SystemTime now) const;
    View dayProgress(SystemTime now, double ringDiameter, double ringScale, double barScale, double width) const;
    // The day's progress as drawn: the ring's track and the texts' styling are built once, its arc,
    // percentage, title and time left follow the clock each by itself; the bar is built again when
    // what it shows changed.
    View dayProgressFace(double ringDiameter, double ringScale, double barScale, double width) const;
    // Today's midnight plus the hours, in the short time style; whole minutes as "45m" or "1h 5m".
    static std::string hour(double hours, SystemTime now);
    static std::string duration(double seconds);
    // A count of seconds: "4:05" under an hour, "1:02:03" under a day, else "2d 3h"; never negative.
    static std::string clock(double seconds);
    // "Jory and 4 others" under a meeting's chips.
    static std::string people(const Meeting& meeting);
    // The first letters of a name's first two pieces, upper case: "jory.ty" gives "JT".
    static std::string initials(const std::string& name);

    // "Today", "Tomorrow", "Yesterday" against `now`, else the weekday, day and month.
    static std::string day(SystemTime date, SystemTime now);

    // The count to the chosen `target`, else to the next meeting of today: its caption and, when
    // there is something to count to, the count and the target's time or day.
    struct CountdownText {
        std::string caption;
        std::optional<std::string> count;
        std::string when;
    };
    CountdownText countdownText(SystemTime now) const;
    View countdown(SystemTime now, double size, double scale) const;
    // What the countdown counts to: its caption and the target, if any.
    struct CountdownTarget {
        std::string caption;
        std::optional<SystemTime> target;
    };
    CountdownTarget countdownTarget(SystemTime now) const;
    // The count's text: `clock` of what is left, "Now" once the target is reached.
    static std::string countText(SystemTime target, SystemTime now);
    // The countdown as drawn: the caption and the target's line are kept while the target and the
    // day stay, and only the count's text ticks.
    View countdownFace(double size, double scale) const;

    // The month of now as the month face lays it out, in the current calendar and its first weekday.
    struct MonthGrid {
        SystemTime monthStart;
        int days = 30;
        int lead = 0;  // blank cells before the first
        int today = 1;
        int rows = 5;
        std::vector<std::string> symbols;  // the weekday letters, the first weekday first
    };
    static MonthGrid monthGrid(SystemTime now);
    View month(SystemTime now) const;

    // Text widgets: the size factor of a sized card, the user's lines (empty ones dropped) and the
    // rotation's period, never below a second.
    double textScale() const;
    std::vector<std::string> ownLines() const;
    std::optional<double> rotation() const;
    // The number of whole periods since 1 January 2001 UTC, rounded down (negative before then),
    // and an index taken into a table of `size` rows, never negative.
    static long long rotationIndex(SystemTime now, double period);
    static std::size_t row(long long index, std::size_t size);
    View ownText(SystemTime now) const;
    View libraryNote(SystemTime now) const;

    // The next-up and prep faces, sized from the box when the view is built.
    struct NextLayout {
        double scale = 1;
        int titleLines = 2;
        double maxWidth = 280;
    };
    struct PrepLayout {
        int maxChips = 5;
        bool showPeople = true;
        bool showJoin = true;
        int noteLines = 3;
        double width = 288;
    };
    NextLayout nextLayout() const;
    PrepLayout prepLayout() const;
    // The range of the meeting, then " · in 25m" before its start; once started, " · now" when `prep`.
    static std::string timeLine(const Meeting& meeting, SystemTime now, bool prep);
    View next(SystemTime now, const NextLayout& layout) const;
    View prep(SystemTime now, const PrepLayout& layout) const;
    // The two as drawn: built again only when the next meeting changes; their time line ticks.
    View nextFace(const NextLayout& layout) const;
    View prepFace(const PrepLayout& layout) const;

    // The meetings list: today's meetings not yet over, at most `agendaCount` of them.
    static int agendaCount(const std::optional<Size>& box);
    View agenda(SystemTime now) const;
    // Free time left in the workday, and the day's load with the next long gap or a running break.
    View freeTime(SystemTime now, double scale) const;
    // What the list and the free time show at a time; their faces are built again only when it changes.
    std::string agendaShows(SystemTime now) const;
    std::string freeTimeShows(SystemTime now) const;
    View focus(SystemTime now, double scale) const;
    std::string focusShows(SystemTime now) const;
    static std::string bookedText(int minutes);
    static std::string breakText(double secondsLeft);

    // What a player plays, with a play/pause button; the title column's widest.
    View nowPlaying() const;
    // The generic face of the music kind: `nowPlaying`, the players read every two seconds while
    // the window is live and once whenever it shows.
    View nowPlayingFace() const;
    double nowPlayingWidth() const;
    // The city's temperature, symbol and sunset.
    View weather(double scale) const;
    static std::string temperature(double celsius);
    static Color symbolTint(const std::string& symbol, const OverlayTheme& theme);

    // The breathing guide: a 16-second cycle on the clock, the same on every screen.
    struct Breath {
        std::string label;
        double progress = 0;  // 0…1, the disc's growth
        bool operator==(const Breath&) const = default;
    };
    static Breath breath(SystemTime now);
    double breathSize() const;
    View breathe(SystemTime now) const;
    // The guide as drawn: `breathe` every frame while the window is live; its disc and label views
    // are kept, so a frame changes only the disc's scale.
    View breathing() const;

    // The picture widget: the photo, the theme's or a shipped picture filling its frame, else a
    // quiet placeholder; the label under it.
    double pictureRadius() const;
    View picture(double width, double height) const;

    const WidgetSpot spot;
    const OverlayTheme theme;
    const WidgetStyle style;
    const bool live;
    const std::optional<std::string> current;
    WidgetData& data() const;
    RemindersSource& reminders() const;
    SystemStats& stats() const;

private:
    // The clocks at `now`; `ticking` makes their texts follow the clock by themselves.
    View clockWith(SystemTime now, double size, bool showDate, double scale, bool ticking) const;
    View worldClockWith(SystemTime now, bool ticking) const;
    View dayRingWith(SystemTime now, double ringDiameter, double ringScale, bool ticking) const;
    // The faces for that meeting (none: nothing else today); `ticking` makes the time line follow
    // the clock by itself.
    View nextFor(const Meeting* meeting, SystemTime now, const NextLayout& layout, bool ticking) const;
    View prepFor(const Meeting* meeting, SystemTime now, const PrepLayout& layout, bool ticking) const;
    WidgetFeeds feeds_;
    View kind() const;
    View placeholder() const;
};

} // namespace ovra
