// The meetings list, free-time and load faces.
#include "calendar/DateFormats.h"
#include "kit/Components.h"
#include "platform/OvraClock.h"
#include "ui/views/View.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

#include <cmath>
#include <cstdio>

namespace ovra {

namespace {

// Added to the current time when the break button in `focus` is pressed, so 2100 gives a break end
// 35 minutes after the press.
constexpr double breakSeconds = 2100;

// The explicit cast is needed because a fractional count of seconds does not convert to the
// clock's own tick by itself; what is finer than one tick is cut off.
SystemTime plus(SystemTime t, double seconds)
{
    return t + std::chrono::duration_cast<SystemTime::duration>(Seconds(seconds));
}

} // namespace

int WidgetView::agendaCount(const std::optional<Size>& box)
{
    if (!box)
        return 4;
    // A box 120 high gives (120 - 22) / 24 = 4.08, so 4 meetings; one 40 high gives 0.75, which
    // the lower bound raises to 1, so a low card still shows a meeting.
    return std::max(1, int(std::floor((box->height - 22) / 24)));
}

namespace {

// Today's meetings not yet over, at most `count`.
std::vector<const Meeting*> meetingsLeft(const std::vector<Meeting>& today, SystemTime now, int count)
{
    // The pointers lead into `today`, so they hold only while that vector is alive and unchanged.
    // A running meeting stays in the list, one that ends exactly at `now` drops out, and the order
    // of `today` is kept.
    std::vector<const Meeting*> left;
    for (const Meeting& m : today)
        if (m.end > now && int(left.size()) < count)
            left.push_back(&m);
    return left;
}

} // namespace

std::string WidgetView::agendaShows(SystemTime now) const
{
    // Built from the same `meetingsLeft` call as `agenda`, with the start text and title each row
    // draws. Anything new that a row shows must be added here too, or the face keeps its old
    // content when only that changes. With no meetings left it is the empty string.
    std::string shows;
    for (const Meeting* m : meetingsLeft(data().today(), now, agendaCount(box())))
        shows += m->id + "\n" + DateFormats::timeOnly().format(m->start) + "\n" + m->title + "\n";
    return shows;
}

View WidgetView::agenda(SystemTime now) const
{
    std::vector<const Meeting*> left = meetingsLeft(data().today(), now, agendaCount(box()));
    double width = box() ? box()->width : 260;
    Views rows{caption("Today")};
    if (left.empty())
        rows.push_back(Text("Nothing else today").font(WidgetFonts::text(theme, 14)).opacity(0.7));
    // Each row takes the meeting's id as its own, so it is told apart by its meeting and not by
    // its place when earlier meetings drop off the top.
    for (const Meeting* m : left)
        rows.push_back(HStack(Spacing(8), VAlign::Center,
                              {Text(DateFormats::timeOnly().format(m->start))
                                   .font(WidgetFonts::countdown(theme, 13, FontWeight::Medium).withMonospacedDigits())
                                   .opacity(0.6),
                               Text(m->title).font(WidgetFonts::text(theme, 14, FontWeight::Medium)).lineLimit(1)})
                           .frame(Frame::maxWidth(width).align(Alignment::leading()))
                           .id(m->id));
    return VStack(Spacing(6), HAlign::Leading, std::move(rows));
}

namespace {

// The free time's window: 9 to 18 unless the options say.
WidgetView::DayWindow freeWindow(const WidgetSpot& spot)
{
    WidgetView::DayWindow w{9, 18};
    if (spot.options) {
        // Each bound is replaced by itself, so a start of 10 alone gives 10 to 18. A NaN or
        // infinite option counts as not set.
        if (spot.options->start && std::isfinite(*spot.options->start))
            w.start = *spot.options->start;
        if (spot.options->end && std::isfinite(*spot.options->end))
            w.end = *spot.options->end;
    }
    return w;
}

// The switch to words comes below one whole minute: 59 seconds, zero or a negative amount reads
// "None left", while 60 goes on to `duration`.
std::string freeAmount(double seconds) { return seconds < 60 ? "None left" : WidgetView::duration(seconds); }

} // namespace

std::string WidgetView::freeTimeShows(SystemTime now) const
{
    // The window, amount and end hour are worked out just as in `freeTime`, so this text changes
    // when one of the drawn texts does. Keep the two in step.
    DayWindow w = freeWindow(spot);
    return freeAmount(data().freeTime(now, w.start, w.end)) + "\n" + hour(w.end, now);
}

View WidgetView::freeTime(SystemTime now, double scale) const
{
    DayWindow w = freeWindow(spot);
    std::string amount = freeAmount(data().freeTime(now, w.start, w.end));
    // The amount grows in line with the scale, but the last line only with its square root and
    // never below 12 points: a scale of 4 gives 120 and 24, a scale of 0.5 gives 15 and 12.
    return VStack(Spacing(2), alignment(),
                  {caption("Free today"),
                   Text(amount)
                       .font(WidgetFonts::countdown(theme, scale * 30, FontWeight::Semibold))
                       .foreground(theme.accent)
                       .lineLimit(1)
                       .minimumScaleFactor(0.5),
                   Text("Unbooked until " + hour(w.end, now))
                       .font(WidgetFonts::text(theme, std::max(std::sqrt(scale), 1.0) * 12))
                       .opacity(0.6)});
}

std::string WidgetView::bookedText(int minutes)
{
    // The hours are written even when they are zero: 135 gives "2h 15m", 45 gives "0h 45m".
    return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m in meetings today";
}

std::string WidgetView::breakText(double secondsLeft)
{
    // Fractions of a second are dropped and a passed end counts as zero. Minutes are not carried
    // into hours: 125.9 seconds reads "2:05" and 3700 reads "61:40".
    long long r = (long long)std::max(secondsLeft, 0.0);
    char text[48];
    std::snprintf(text, sizeof text, "Break: %lld:%02lld left", r / 60, r % 60);
    return text;
}

std::string WidgetView::focusShows(SystemTime now) const
{
    WidgetData::Load load = data().load(now);
    const auto& until = data().breakUntil();
    std::string shows = bookedText(load.minutes) + "\n";
    // During a break the text holds the seconds left, so it differs every second and the face
    // follows; otherwise it changes only with the booked minutes or the next gap.
    if (until && *until > now)
        return shows + breakText(Seconds(*until - now).count());
    return shows + DateFormats::timeOnly().format(load.nextBreak);
}

View WidgetView::focus(SystemTime now, double scale) const
{
    WidgetData::Load load = data().load(now);
    Views rows{Text(bookedText(load.minutes)).font(WidgetFonts::text(theme, scale * 14, FontWeight::Semibold))};
    const auto& until = data().breakUntil();
    // A break end that is not after `now` counts as no break, which brings the gap and the button
    // back without anyone clearing the stored time.
    if (until && *until > now) {
        rows.push_back(Text(breakText(Seconds(*until - now).count()))
                           .font(WidgetFonts::countdown(theme, scale * 13, FontWeight::Semibold).withMonospacedDigits())
                           .opacity(0.7));
    } else {
        // The button's action can run after this view value is gone, so it holds the data object's
        // address and not `this`; the data must outlive the button.
        WidgetData* shared = &data();
        rows.push_back(Text("Next 30-min gap at " + DateFormats::timeOnly().format(load.nextBreak))
                           .font(WidgetFonts::text(theme, scale * 12))
                           .opacity(0.6));
        // The face may stand for a minute: the break starts when the button is pressed.
        rows.push_back(Button("Take 5 after this", [shared] { shared->setBreakUntil(plus(OvraClock::now(), breakSeconds)); })
                           .buttonStyle(SmallThemedButtonStyle(theme, false, false)));
    }
    return VStack(Spacing(scale * 6), HAlign::Leading, std::move(rows));
}

} // namespace ovra
