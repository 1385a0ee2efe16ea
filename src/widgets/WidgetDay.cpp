/*
 * Shows how much of a daily window of hours has passed, as a bar with labels or as a ring beside
 * two lines of text. The window comes from the widget's options through dayWindow, and dayFraction
 * turns it and a moment into a value from 0 to 1 that the drawing code reads. dayProgress draws
 * one given moment, while dayProgressFace hands closures to the periodic views so that the same
 * drawing follows the clock. Both pass the ring look on to dayRingWith, whose ticking flag chooses
 * between the two modes.
 */
#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "ui/Paint.h"
#include "ui/views/View.h"
#include "platform/OvraClock.h"
#include "widgets/FaceParts.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

namespace ovra {

namespace {

// NaN and infinity count as unset, so the caller's default applies. A NaN end would otherwise slip
// past the end <= start test, because comparisons with NaN are false.
std::optional<double> finite(const std::optional<double>& v) { return v && std::isfinite(*v) ? v : std::nullopt; }

} // namespace

// An end that isn't after the start moves to one hour after it, but not past 24: 20 to 6 becomes
// 20 to 21, and 23.5 to 8 becomes 23.5 to 24. A window of 24 to 24 stays empty, which dayFraction
// has to handle.
WidgetView::DayWindow WidgetView::dayWindow() const
{
    DayWindow w;
    if (spot.options) {
        w.start = finite(spot.options->start).value_or(9);
        w.end = finite(spot.options->end).value_or(18);
    }
    if (w.end <= w.start)
        w.end = std::min(w.start + 1, 24.0);
    return w;
}

// Clamped at both ends, so it is 0 before the window and 1 after it. For 9 to 18 at 13:30, 16200
// of 32400 seconds have passed, which gives 0.5.
double WidgetView::dayFraction(SystemTime now) const
{
    DayWindow w = dayWindow();
    SystemTime day = LocalCalendar::startOfDay(now);
    double since = Seconds(now - day).count() - w.start * 3600;
    double length = (w.end - w.start) * 3600;
    // Tested before the division, which an empty window would turn into a division by zero.
    if (!(length > 0))
        return since >= 0 ? 1 : 0;  // a window that starts at midnight's end
    return std::clamp(since / length, 0.0, 1.0);
}

// Hours count from local midnight of the day of `now`, so 17.5 is 63000 seconds after it. The
// widget's own state isn't needed, which lets closures call this without holding the widget.
std::string WidgetView::hour(double hours, SystemTime now)
{
    SystemTime at = LocalCalendar::startOfDay(now) + std::chrono::duration_cast<SystemTime::duration>(Seconds(hours * 3600));
    return DateFormats::timeOnly().format(at);
}

// Rounds down to whole minutes: 59 seconds give "0m" and 3725 give "1h 2m". Negative input counts
// as 0, and so does a non-finite one, which can't be cast to an integer.
std::string WidgetView::duration(double seconds)
{
    long long m = std::isfinite(seconds) ? (long long)(std::max(seconds, 0.0) / 60) : 0;
    if (m < 60)
        return std::to_string(m) + "m";
    return std::to_string(m / 60) + "h " + std::to_string(m % 60) + "m";
}

View WidgetView::dayProgress(SystemTime now, double ringDiameter, double ringScale, double barScale, double width) const
{
    DayWindow w = dayWindow();
    double fraction = dayFraction(now);
    bool finished = fraction >= 1;
    std::string title = spot.options && spot.options->label ? *spot.options->label : finished ? "Day done" : "Workday";
    // Truncated rather than rounded, so 0.999 still reads 99% and 100% appears together with "Day
    // done".
    std::string percent = std::to_string(int(fraction * 100)) + "%";
    Color track = theme.text.opacity(0.14);
    if (spot.look() == "ring")
        return dayRingWith(now, ringDiameter, ringScale, false);
    // The accent capsule sits in a full-width frame with leading alignment, so it grows from the
    // leading edge: at width 200 and fraction 0.25 it is 50 wide.
    return VStack(Spacing(8 * barScale), alignment(), {
        HStack(VAlign::Center, {
            Text(title).font(WidgetFonts::text(theme, 14 * barScale, FontWeight::Semibold)),
            Spacer(16),
            Text(percent).font(WidgetFonts::countdown(theme, 14 * barScale, FontWeight::Semibold).withMonospacedDigits()).opacity(0.7),
        }),
        ZStack({Capsule(track), Capsule(theme.accent).frame(width * fraction, 6 * barScale).frame(width, 6 * barScale, Alignment::leading())})
            .frame(width, 6 * barScale),
        HStack(VAlign::Center, {
            Text(hour(w.start, now)).font(WidgetFonts::text(theme, 11 * barScale)),
            Spacer(),
            Text(hour(w.end, now)).font(WidgetFonts::text(theme, 11 * barScale)),
        }).opacity(0.5),
    }).frame(width, std::nullopt);
}

View WidgetView::dayProgressFace(double ringDiameter, double ringScale, double barScale, double width) const
{
    // The closures capture this copy, not `this`, so they stay valid after the widget they came
    // from is gone.
    WidgetView self = *this;
    // The ring sets up its own periodic parts, so it isn't wrapped in periodicKept here.
    if (spot.look() == "ring")
        return dayRingWith(OvraClock::now(), ringDiameter, ringScale, true);
    auto shows = [self, width](SystemTime now) {
        DayWindow w = self.dayWindow();
        // The hour labels belong to the compared value because the fraction stands still at 0 or 1
        // outside the window while the labels are still worked out from `now`.
        return EquatableValue::of(std::tuple(self.dayFraction(now), hour(w.start, now), hour(w.end, now)));
    };
    return periodicKept(30, shows, [self, ringDiameter, ringScale, barScale, width](SystemTime now) {
        return self.dayProgress(now, ringDiameter, ringScale, barScale, width);
    });
}

View WidgetView::dayRingWith(SystemTime now, double ringDiameter, double ringScale, bool ticking) const
{
    WidgetView self = *this;
    Color track = theme.text.opacity(0.14);
    // The padding below is ringDiameter / 21, half this width, so a stroke centred on the circle
    // stays inside the frame: a ring of 105 has a line of 10 and a padding of 5.
    double line = ringDiameter / 10.5;
    StrokeStyle butt;
    butt.width = line;
    StrokeStyle round = butt;
    round.cap = LineCap::Round;
    auto circle = [](Rect r) { return Path::ellipse(r); };
    // The texts are functions of the time, so timeText can use the same ones whether or not the
    // ring ticks.
    auto title = [self](SystemTime at) {
        return self.spot.options && self.spot.options->label ? *self.spot.options->label
               : self.dayFraction(at) >= 1                     ? std::string("Day done")
                                                               : std::string("Workday");
    };
    auto percent = [self](SystemTime at) { return std::to_string(int(self.dayFraction(at) * 100)) + "%"; };
    // Counts down to the window's end even before its start: for 9 to 18, 8:00 reads "10h 0m
    // left".
    auto status = [self](SystemTime at) {
        DayWindow w = self.dayWindow();
        SystemTime end = LocalCalendar::startOfDay(at) + std::chrono::duration_cast<SystemTime::duration>(Seconds(w.end * 3600));
        return self.dayFraction(at) >= 1 ? "Finished at " + hour(w.end, at) : duration(Seconds(end - at).count()) + " left";
    };
    // Trimming keeps the first part of the outline, and the quarter turn back moves a start on the
    // right-hand side to the top.
    auto arc = [self, circle, round](SystemTime at) {
        return ShapeView(circle, Paint(), round, self.theme.accent).trim(0, self.dayFraction(at)).rotationEffect(-std::numbers::pi / 2);
    };
    // Only the arc goes into the periodic view, compared by fraction; the track under it doesn't
    // depend on the time.
    View progress = ticking ? periodicKept(
                                  30, [self](SystemTime at) { return EquatableValue::of(self.dayFraction(at)); }, arc)
                            : arc(now);
    return HStack(Spacing(14 * ringScale), VAlign::Center, {
        ZStack({
            ShapeView(circle, Paint(), butt, track),
            progress,
            timeText(ticking, 30, now, percent)
                .font(WidgetFonts::countdown(theme, 0.23 * ringDiameter, FontWeight::Semibold).withMonospacedDigits()),
        }).padding(ringDiameter / 21).frame(ringDiameter, ringDiameter),
        VStack(Spacing(2), HAlign::Leading, {
            timeText(ticking, 30, now, title).font(WidgetFonts::text(theme, 14 * ringScale, FontWeight::Semibold)).lineLimit(1).minimumScaleFactor(0.7),
            timeText(ticking, 30, now, status).font(WidgetFonts::text(theme, 12 * ringScale)).opacity(0.6).lineLimit(1).minimumScaleFactor(0.7),
        }),
    });
}

} // namespace ovra
