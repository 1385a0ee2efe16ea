#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "calendar/Meeting.h"
#include "platform/Localized.h"
#include "themes/WidgetOptions.h"
#include "ui/views/View.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

namespace ovra {

std::string WidgetView::day(SystemTime date, SystemTime now) { return DateFormats::day(date, now); }

WidgetView::CountdownText WidgetView::countdownText(SystemTime now) const
{
    const auto& o = spot.options;
    std::optional<SystemTime> chosen = o && o->target ? WidgetOptions::date(*o->target) : std::nullopt;
    std::optional<Meeting> meeting = chosen ? std::nullopt : data().nextUp(now, current);
    std::optional<SystemTime> target = chosen ? chosen : meeting ? std::optional(meeting->start) : std::nullopt;
    CountdownText out;
    out.caption = o && o->label ? *o->label
                  : meeting     ? localized("Until {}", meeting->title)
                  : chosen      ? localized("Countdown")
                                : localized("Next meeting");
    if (target) {
        out.count = *target > now ? clock(Seconds(*target - now).count()) : localized("Now");
        out.when = LocalCalendar::startOfDay(*target) == LocalCalendar::startOfDay(now) ? DateFormats::timeOnly().format(*target)
                                                                                        : day(*target, now);
    }
    return out;
}

View WidgetView::countdown(SystemTime now, double size, double scale) const
{
    CountdownText text = countdownText(now);
    HAlign h = alignment();
    Views rows{caption(text.caption).lineLimit(1)};
    if (!text.count) {
        rows.push_back(Text(localized("Nothing else today")).font(WidgetFonts::text(theme, 15)).opacity(0.7));
    } else {
        rows.push_back(Text(*text.count)
                           .font(WidgetFonts::countdown(theme, size, FontWeight::Semibold).withMonospacedDigits())
                           .foreground(theme.accent)
                           .lineLimit(1)
                           .minimumScaleFactor(0.5));
        rows.push_back(Text(text.when).font(WidgetFonts::text(theme, 12 * scale)).opacity(0.6));
    }
    auto b = box();
    return VStack(Spacing(4), h, std::move(rows))
        .frame(Frame{.maxW = b ? b->width : 280}.align(Alignment{h, VAlign::Center}));
}

} // namespace ovra
