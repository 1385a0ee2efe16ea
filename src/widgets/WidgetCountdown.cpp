/*
 * Counts down to a chosen date or, without one, to the next meeting. countdownTarget() makes that
 * choice for both forms: countdown() draws one given moment, while countdownFace() keeps its view
 * and builds it again only when caption, target or day changes. Between such changes clockText
 * alone renews the running count.
 */
#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "calendar/Meeting.h"
#include "platform/Localized.h"
#include "themes/WidgetOptions.h"
#include "ui/views/View.h"
#include "widgets/FaceParts.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

#include <tuple>

namespace ovra {

std::string WidgetView::day(SystemTime date, SystemTime now) { return DateFormats::day(date, now); }

WidgetView::CountdownTarget WidgetView::countdownTarget(SystemTime now) const
{
    const auto& o = spot.options;
    // Where date() gives nothing for the stored text, the next meeting steps in as if no date were
    // chosen.
    std::optional<SystemTime> chosen = o && o->target ? WidgetOptions::date(*o->target) : std::nullopt;
    std::optional<Meeting> meeting = chosen ? std::nullopt : data().nextUp(now, current);
    CountdownTarget out;
    out.target = chosen ? chosen : meeting ? std::optional(meeting->start) : std::nullopt;
    // The user's label wins even when there is no target; the meeting's title comes before the
    // general captions.
    out.caption = o && o->label ? *o->label
                  : meeting     ? localized("Until {}", meeting->title)
                  : chosen      ? localized("Countdown")
                                : localized("Next meeting");
    return out;
}

std::string WidgetView::countText(SystemTime target, SystemTime now)
{
    // The comparison is strict, so the target moment itself already reads "Now", and a chosen date
    // that has passed keeps doing so.
    return target > now ? clock(Seconds(target - now).count()) : localized("Now");
}

namespace {

std::string whenText(SystemTime target, SystemTime now)
{
    // A target today shows its time, one on another day shows the day; the text therefore depends
    // on the day of `now` as well.
    return LocalCalendar::startOfDay(target) == LocalCalendar::startOfDay(now) ? DateFormats::timeOnly().format(target)
                                                                               : WidgetView::day(target, now);
}

} // namespace

WidgetView::CountdownText WidgetView::countdownText(SystemTime now) const
{
    CountdownTarget t = countdownTarget(now);
    CountdownText out;
    out.caption = t.caption;
    // Both texts are set together. An absent count is how countdown() knows that there is nothing
    // to count to.
    if (t.target) {
        out.count = countText(*t.target, now);
        out.when = whenText(*t.target, now);
    }
    return out;
}

namespace {

// The count's look; the uncached face and the kept one share it.
View countStyle(View text, const OverlayTheme& theme, double size)
{
    return text.font(WidgetFonts::countdown(theme, size, FontWeight::Semibold).withMonospacedDigits())
        .foreground(theme.accent)
        .lineLimit(1)
        .minimumScaleFactor(0.5);
}

} // namespace

View WidgetView::countdown(SystemTime now, double size, double scale) const
{
    CountdownText text = countdownText(now);
    HAlign h = alignment();
    Views rows{caption(text.caption).lineLimit(1)};
    if (!text.count) {
        rows.push_back(Text(localized("Nothing else today")).font(WidgetFonts::text(theme, 15)).opacity(0.7));
    } else {
        rows.push_back(countStyle(Text(*text.count), theme, size));
        rows.push_back(Text(text.when).font(WidgetFonts::text(theme, 12 * scale)).opacity(0.6));
    }
    auto b = box();
    return VStack(Spacing(4), h, std::move(rows))
        .frame(Frame{.maxW = b ? b->width : 280}.align(Alignment{h, VAlign::Center}));
}

View WidgetView::countdownFace(double size, double scale) const
{
    // The day of the last tick, so that the caption's key asks for the day only when it ends.
    struct Day {
        SystemTime start{}, end{};
    };
    // Shared, so that copies of the function below keep working on the same day. Start and end
    // begin equal, which makes the first tick fail the range test and fill them in.
    auto day = std::make_shared<Day>();
    WidgetView self = *this;
    auto shows = [self, day](SystemTime now) {
        // Testing both ends also catches a clock set back to an earlier day.
        if (!(now >= day->start && now < day->end)) {
            day->start = LocalCalendar::startOfDay(now);
            // The next midnight, on days of 23 and 25 hours too.
            day->end = LocalCalendar::startOfDay(day->start + std::chrono::hours(30));
        }
        CountdownTarget t = self.countdownTarget(now);
        // The count is left out, as it would force a new build at each tick. The day belongs in:
        // at midnight a meeting of the new day must switch from its day to its time.
        return EquatableValue::of(std::tuple(t.caption, t.target, day->start));
    };
    return periodicKept(1, shows, [self, size, scale](SystemTime now) {
        CountdownTarget t = self.countdownTarget(now);
        HAlign h = self.alignment();
        Views rows{self.caption(t.caption).lineLimit(1)};
        if (!t.target) {
            rows.push_back(Text(localized("Nothing else today")).font(WidgetFonts::text(self.theme, 15)).opacity(0.7));
        } else {
            SystemTime target = *t.target;
            // Captures the target alone, which can't go stale: a new target changes the key and
            // builds this text anew.
            rows.push_back(countStyle(clockText(1, [target](SystemTime at) { return countText(target, at); }), self.theme, size));
            rows.push_back(Text(whenText(target, now)).font(WidgetFonts::text(self.theme, 12 * scale)).opacity(0.6));
        }
        auto b = self.box();
        return VStack(Spacing(4), h, std::move(rows)).frame(Frame{.maxW = b ? b->width : 280}.align(Alignment{h, VAlign::Center}));
    });
}

} // namespace ovra
