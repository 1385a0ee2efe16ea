/*
 * Draws the title and the Today button as small components that observe the strip's status and, in
 * month mode, the month command, so both can change without a rebuild of the page. Each gets its
 * date through shownAnchor() and leaves the decision to a static function that works on plain
 * values.
 */
#include "calendar-views/CalendarTitle.h"

#include "calendar-views/MonthCommand.h"
#include "calendar-views/StripStatus.h"
#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "overlay/ThemeFonts.h"
#include "platform/Localized.h"
#include "platform/OvraClock.h"
#include "ui/views/View.h"

namespace ovra {

namespace {

// In month mode the shown month comes from its command, which a month step changes alone.
SystemTime shownAnchor(Scope& s, CalendarMode mode, SystemTime anchor, const std::shared_ptr<MonthCommand>& month)
{
    if (mode != CalendarMode::Month || !month)
        return anchor;
    // The caller's scope subscribes, so a month step redraws that component; in week mode this is
    // not reached.
    s.observe(month);
    return month->month.get();
}

} // namespace

std::string CalendarTitle::title(CalendarMode mode, SystemTime anchor,
                                 const std::optional<std::pair<SystemTime, SystemTime>>& visibleDays)
{
    if (mode == CalendarMode::Month)
        return DateFormats::monthYear().format(anchor);
    // The end passed to week() is the day after the last one shown: visible days 3 to 9 pass the
    // start of the 10th, as the fallback passes the anchor's day plus seven.
    if (visibleDays)
        return DateFormats::week(visibleDays->first, LocalCalendar::startOfDay(visibleDays->second, 1));
    return DateFormats::week(LocalCalendar::startOfDay(anchor), LocalCalendar::startOfDay(anchor, 7));
}

View CalendarTitle::body() const
{
    // The closure needs its own copy, since the struct may be a temporary that is gone when the
    // component is drawn.
    auto self = *this;
    return Component("CalendarTitle", [self](Scope& s) {
        s.observe(self.status);
        return Text(title(self.mode, shownAnchor(s, self.mode, self.anchor, self.month), self.status->visibleDays.get()))
            .font(themeSystemFont(self.theme, 17, fontWeight(self.theme.titleWeight)))
            .foreground(self.theme.text)
            .lineLimit(1);
    });
}

bool TodayButton::isShowingToday(CalendarMode mode, SystemTime anchor, bool todayHidden, SystemTime now)
{
    // Any day of the current month counts: with the anchor on the 1st and now on the 20th, the
    // button is disabled.
    if (mode == CalendarMode::Month)
        return LocalCalendar::sameMonth(anchor, now);
    return !todayHidden;
}

View TodayButton::body() const
{
    auto self = *this;
    return Component("TodayButton", [self](Scope& s) {
        s.observe(self.status);
        bool showing = isShowingToday(self.mode, shownAnchor(s, self.mode, self.anchor, self.month),
                                      self.status->todayHidden.get(), OvraClock::now());
        return Button(localized("Today"), self.action)
            .buttonStyle(SmallThemedButtonStyle(self.theme, false))
            .disabled(showing);
    });
}

} // namespace ovra
