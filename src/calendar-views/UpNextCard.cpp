/*
 * Draws the next meeting with its countdown and Join button, followed by a short list of later
 * ones, or a message when there is no account or no meeting. body() rebuilds the block when the
 * scheduler or the accounts change, using one reading of the application's clock to pick and
 * filter meetings. Between those redraws, the countdown and the button's look update on their own
 * timers. relative() and laterMeetings() depend only on their arguments.
 */
#include "calendar-views/UpNextCard.h"

#include "calendar-views/CalendarLook.h"
#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "overlay/ThemeFonts.h"
#include "overlay/ThemedButtonStyle.h"
#include "platform/Localized.h"
#include "platform/OvraClock.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ovra {

std::string UpNextCard::relative(const Meeting& meeting, SystemTime now)
{
    // The cast drops fractions of a second, so half a second before the start already gives 0 and
    // reads as happening now.
    long long s = std::chrono::duration_cast<std::chrono::seconds>(meeting.start - now).count();
    if (s <= 0)
        return meeting.end > now ? "HAPPENING NOW" : "ENDED";
    if (s <= 59)
        return "IN " + std::to_string(s) + " SEC";
    // Rounded up, so the countdown never shows less time than is left: 61 seconds gives 2 minutes,
    // and 3541 seconds gives 60, which the next branch writes as "IN 1 H 0 MIN".
    long long m = (s + 59) / 60;
    if (m <= 59)
        return "IN " + std::to_string(m) + " MIN";
    if (m <= 1439)
        return "IN " + std::to_string(m / 60) + " H " + std::to_string(m % 60) + " MIN";
    // Days are spans of 1440 minutes, not calendar days: 2879 minutes is still 1 day, 2880 is 2.
    if (m <= 2879)
        return "IN 1 DAY";
    return "IN " + std::to_string(m / 1440) + " DAYS";
}

std::vector<Meeting> UpNextCard::laterMeetings(const std::vector<Meeting>& visible, const Meeting& next, SystemTime now)
{
    std::vector<Meeting> candidates;
    // A meeting that starts together with `next` stays in; one that began earlier is left out even
    // if it is still running.
    for (const Meeting& m : visible)
        if (!m.isAllDay && m.myResponse != Meeting::Response::Declined && m.end > now && m.id != next.id &&
            !(m.start < next.start))
            candidates.push_back(m);
    size_t n = candidates.size();
    // Relies on start order: the first candidate on another day ends the search and is itself
    // kept. With one more meeting today and three tomorrow, i is 1 and n becomes 2.
    for (size_t i = 0; i < candidates.size(); ++i)
        if (!LocalCalendar::sameDay(candidates[i].start, next.start)) {
            n = i + 1;
            break;
        }
    // If the first candidate is already on another day, n is 1 and is raised to 2; nine on the
    // same day are cut to 7. The list is only ever shortened, so a single candidate stays single.
    n = std::min<size_t>(std::max<size_t>(n, 2), 7);
    if (candidates.size() > n)
        candidates.resize(n);
    return candidates;
}

namespace {

// The Join button stays subdued until less than 15 minutes remain before the start.
constexpr double subtleJoinSeconds = 900;

// "Tomorrow · " and the like, or nothing on today.
std::string dayPrefix(SystemTime start, SystemTime now)
{
    return LocalCalendar::sameDay(start, now) ? std::string() : DateFormats::day(start) + " \u00B7 ";
}

View laterList(const std::vector<Meeting>& later, const OverlayTheme& theme, SystemTime now)
{
    constexpr double rowHeight = 20, rowSpacing = 10, peek = 12;
    constexpr std::size_t wholeRows = 3;
    Views rows;
    // The dot has no text baseline, so it reports one a point below its bottom edge and sits just
    // above the baseline of the time and title. The row height is fixed because the height and
    // fade computed below depend on it.
    for (const Meeting& m : later)
        rows.push_back(HStack(Spacing(10), VAlign::FirstBaseline,
                              {Circle(CalendarLook::meetingColor(m, theme)).frame(6, 6).alignmentGuide(VAlign::FirstBaseline, [](Size s) { return s.height + 1; }),
                               Text(dayPrefix(m.start, now) + DateFormats::timeOnly().format(m.start))
                                   .font(CalendarLook::digits(theme, 14, FontWeight::Medium))
                                   .foreground(theme.text.opacity(0.45)),
                               Text(m.title).font(CalendarLook::words(theme, 15)).foreground(theme.text.opacity(0.7)).lineLimit(1)})
                           .frame({}, rowHeight)
                           .id(m.id));
    View column = VStack(Spacing(rowSpacing), HAlign::Leading, std::move(rows)).frame(Frame{.maxW = 420});
    if (later.size() <= wholeRows)
        return column;
    // Three whole rows, then a glimpse of the next that fades out: the fade starts below the third.
    double whole = wholeRows * rowHeight + (wholeRows - 1) * rowSpacing;
    // With three rows this is 80 + 10 + 12 = 102, so the mask stays opaque down to 80 / 102, about
    // 0.78 of the height, and then fades to clear at the bottom.
    double height = whole + rowSpacing + peek;
    View fade = Rectangle(Paint::linear({{0, Color::black()}, {whole / height, Color::black()}, {1, Color{0, 0, 0, 0}}},
                                        {0.5, 0}, {0.5, 1}));
    return ScrollView(column.padding(Edge::Bottom, 10).frame(Frame::maxWidth(infinity)))
        .frame(Frame{.maxW = 420, .minH = height, .maxH = height})
        .mask(fade);
}

View nextMeeting(const Meeting& m, const OverlayTheme& theme, std::function<void()> onClose)
{
    SystemTime now = OvraClock::now();
    std::string subtitle = dayPrefix(m.start, now) + DateFormats::range(m.start, m.end) + "  \u00B7  " + m.calendarName;
    // The countdown redraws every second by itself, while the subtitle and title wait for the next
    // redraw of the card. Each tick's system time is converted to the application's time, so both
    // follow the same clock.
    Views lines{
        LivePeriodic(systemNow(), 1,
                     [m, theme](const LiveTick& tick) {
                         return Text(UpNextCard::relative(m, OvraClock::at(tick.date)))
                             .font(CalendarLook::digits(theme, 13, FontWeight::Semibold))
                             .tracking(1.2)
                             .foreground(theme.accent);
                     }),
        Text(m.title)
            .font(CalendarLook::words(theme, 30, fontWeight(theme.titleWeight)))
            .foreground(theme.text)
            .lineLimit(2)
            .multilineAlignment(HAlign::Center)
            .frame(Frame{.maxW = 560})
            .fixedSize(false, true),
        Text(subtitle).font(CalendarLook::words(theme, 15)).foreground(theme.text.opacity(0.55)).multilineAlignment(HAlign::Center),
    };
    if (m.joinURL) {
        auto provider = m.provider();
        std::string label = provider ? localized("Join {}", *provider) : localized("Join meeting");
        // Checked every 5 seconds, so the change to the prominent style can come up to that much
        // after the 15-minute mark. The closures hold copies of the meeting and theme because they
        // run after this function has returned.
        lines.push_back(LivePeriodic(systemNow(), 5, [m, theme, label, onClose](const LiveTick& tick) {
                            bool subtle = std::chrono::duration<double>(m.start - OvraClock::at(tick.date)).count() >= subtleJoinSeconds;
                            return Button(Label(label, "video.fill"),
                                          [m, onClose] {
                                              m.join();
                                              if (onClose)
                                                  onClose();
                                          })
                                .buttonStyle(ThemedButtonStyle(theme, true, subtle))
                                .animation(ViewAnimation::easeInOut(0.6), subtle);
                        }).padding(Edge::Top, 10));
    }
    return VStack(Spacing(8), HAlign::Center, std::move(lines));
}

} // namespace

View UpNextCard::body() const
{
    // The closure below takes copies and plain pointers instead of `this`, so it doesn't depend on
    // this card value staying alive. The scheduler and the accounts must outlive the component.
    Scheduler* scheduler = &this->scheduler;
    CalendarAuth* auth = &this->auth;
    OverlayTheme theme = this->theme;
    auto onClose = this->onClose;
    return Component("UpNextCard", [scheduler, auth, theme, onClose](Scope& s) {
        // Both are observed before any early return, so signing in or a newly loaded meeting also
        // replaces the messages below.
        s.observe(observing(*scheduler));
        s.observe(observing(*auth));
        // A sample scheduler has meetings to show without an account, so it skips this message.
        if (auth->accounts().empty() && !scheduler->isSample())
            return Text(localized("Connect a calendar to see your meetings here."))
                .font(CalendarLook::words(theme, 17))
                .foreground(theme.text.opacity(0.6))
                .multilineAlignment(HAlign::Center);
        // The application's time throughout, so a pinned clock picks the meetings it shows too.
        SystemTime now = OvraClock::now();
        std::optional<Meeting> next = scheduler->nextMeeting(now);
        if (!next)
            return VStack(Spacing(6), HAlign::Center,
                          {Text(localized("Nothing in the next two weeks."))
                               .font(CalendarLook::words(theme, 20, fontWeight(theme.titleWeight)))
                               .foreground(theme.text.opacity(0.85)),
                           Text(localized("Enjoy the quiet.")).font(CalendarLook::words(theme, 15)).foreground(theme.text.opacity(0.5))})
                .multilineAlignment(HAlign::Center);
        Views parts{nextMeeting(*next, theme, onClose)};
        // Uses the same `now` that picked `next`, so both choices agree on what has ended.
        std::vector<Meeting> later = laterMeetings(scheduler->visibleMeetings(), *next, now);
        if (!later.empty())
            parts.push_back(laterList(later, theme, now));
        return VStack(Spacing(28), HAlign::Center, std::move(parts)).multilineAlignment(HAlign::Center);
    });
}

} // namespace ovra
