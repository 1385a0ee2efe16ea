#pragma once

#include "platform/Geometry.h"
#include "platform/MainLoop.h"
#include "themes/OverlayTheme.h"
#include "themes/WidgetSpot.h"
#include "themes/WidgetStyle.h"
#include "ui/views/Forward.h"

#include <optional>
#include <string>

namespace ovra {

struct LiveTick;

// One placed widget in its card (none, glass or solid), with the kind view its kind and look pick.
// A value: it keeps no state and starts nothing by itself; periodic redraws run only while live.
class WidgetView {
public:
    WidgetView(WidgetSpot spot, OverlayTheme theme, WidgetStyle style, bool live, std::optional<std::string> current = {});

    View body() const;

    // The box a widget takes when its spot gives no width and height, by kind and look.
    static Size natural(const WidgetSpot& spot);
    // Whether the content hangs from the top of its frame instead of being centred.
    static bool topAligned(const WidgetSpot& spot);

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
    // Today's midnight plus the hours, in the short time style; whole minutes as "45m" or "1h 5m".
    static std::string hour(double hours, SystemTime now);
    static std::string duration(double seconds);

    const WidgetSpot spot;
    const OverlayTheme theme;
    const WidgetStyle style;
    const bool live;
    const std::optional<std::string> current;

private:
    View kind() const;
    View placeholder() const;
};

} // namespace ovra
