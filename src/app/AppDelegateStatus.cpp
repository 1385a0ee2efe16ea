// The tray icon: the application's one permanent presence, with the minutes to the next meeting.
#include "app/AppDelegate.h"

#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "calendar/Scheduler.h"
#include "platform/Localized.h"
#include "ui/MenuBarIcon.h"
#include "ui/StatusItem.h"

#include <cmath>

namespace ovra {

namespace {

// Both the plain and the paused icon are drawn at this size, so swapping one for the other leaves
// the tray item's dimensions alone.
constexpr double iconPoints = 18;

} // namespace

// Starts with the plain icon and no text; updateStatusTitle() adds the title and detail and swaps
// in the paused icon when needed.
void AppDelegate::installStatusItem()
{
    statusItem_ = std::make_unique<StatusItem>();
    statusItem_->setImage(MenuBarIcon::make(iconPoints, 2), "Ovra");
    statusItem_->onActivate = life_.guard([this] { toggleMenu(); });
    statusItem_->onQuit = [] { MainLoop::main().quit(0); };
}

// The longer text beside the short title. The cases go by precedence: a pause still running hides
// the meeting, and a pause whose end has passed counts as none.
std::string AppDelegate::statusDetail(std::optional<SystemTime> pausedUntil, const std::optional<Meeting>& next,
                                      SystemTime now)
{
    if (pausedUntil && *pausedUntil > now)
        return localized("Meetings paused until {}", DateFormats::time(*pausedUntil));
    if (!next)
        return localized("No meetings coming up");
    std::string title = next->title.empty() ? localized("Untitled meeting") : next->title;
    // Rounded up, so 61 seconds left reads as 2 minutes and a single second as 1. Only at the
    // start itself, or after it, does the value fall below 1 and the text become "happening now".
    double minutes = std::ceil(std::chrono::duration<double>(next->start - now).count() / 60);
    if (minutes < 1)
        return localized("{} is happening now", title);
    if (minutes <= 60)
        return localizedMessage("{title} in {minutes, plural, one {# minute} other {# minutes}}",
                                {{"title", title}, {"minutes", minutes}});
    // The day is named only when it differs from today's name; a meeting later today gets just its
    // time.
    std::string day = DateFormats::day(next->start, now);
    if (day == DateFormats::day(now, now))
        return localized("{} at {}", title, DateFormats::time(next->start));
    return localized("{}, {} at {}", title, day, DateFormats::time(next->start));
}

// Uses the same rounding and the same 60-minute limit as statusDetail(), so the two agree. Empty
// while paused, with no meeting, or more than an hour ahead.
std::string AppDelegate::statusTitle(std::optional<SystemTime> pausedUntil, std::optional<Meeting> next, SystemTime now)
{
    if (pausedUntil && *pausedUntil > now)
        return {};
    if (!next)
        return {};
    double seconds = std::chrono::duration<double>(next->start - now).count();
    double minutes = std::ceil(seconds / 60);
    if (minutes < 1)
        return " now";
    if (minutes <= 60)
        return " " + std::to_string(static_cast<int>(minutes)) + "m";
    return {};
}

// The next moment at which the texts may change, or nothing if no timer is needed.
std::optional<SystemTime> AppDelegate::statusChangesAt(std::optional<SystemTime> pausedUntil,
                                                     const std::optional<Meeting>& next, SystemTime now)
{
    if (pausedUntil && *pausedUntil > now)
        return std::nullopt; // the pause's end is a check of the scheduler's, which updates the tray
    if (!next)
        return std::nullopt;
    using namespace std::chrono;
    // The minutes shown are the whole minutes left, rounded up: they change a whole number of
    // minutes before the start, from an hour before it; then "now" until the meeting ends.
    SystemTime hourBefore = next->start - hours(1);
    std::optional<SystemTime> at;
    // The nanosecond matters on a whole minute. With 10:30 left the next change is at 10 minutes
    // before the start; with exactly 10:00 left it is at 9, whereas without the subtraction it
    // would be now, and the timer would fire again at once.
    if (now < hourBefore)
        at = hourBefore;
    else if (now < next->start)
        at = next->start - minutes(duration_cast<minutes>(next->start - now - nanoseconds(1)).count());
    else
        at = next->end;
    // A day name ("Tomorrow") becomes today's at midnight.
    return std::min(*at, LocalCalendar::startOfDay(now, 1));
}

// Each run sets the timer for the next one, so the countdown keeps itself going. The clock is read
// once, so that the timer, icon and texts all describe the same moment.
void AppDelegate::updateStatusTitle()
{
    SystemTime now = systemNow();
    auto changesAt = statusChangesAt(scheduler_->pausedUntil(), scheduler_->nextMeeting(now), now);
    if (changesAt)
        statusTimer_ = MainLoop::main().after(*changesAt - now, life_.guard([this] { updateStatusTitle(); }));
    else
        statusTimer_.cancel();
    auto paused = scheduler_->pausedUntil();
    bool isPaused = paused && *paused > now;
    // The image is set only when the paused state flips, not at every minute's update.
    if (statusItem_ && isPaused != showingPausedIcon_) {
        showingPausedIcon_ = isPaused;
        if (isPaused)
            statusItem_->setImage(MenuBarIcon::paused(iconPoints, 2), "Ovra paused");
        else
            statusItem_->setImage(MenuBarIcon::make(iconPoints, 2), "Ovra");
    }
    std::string title = statusTitle(paused, scheduler_->nextMeeting(now), now);
    if (statusItem_) {
        statusItem_->setTitle(title);
        statusItem_->setDetail(statusDetail(paused, scheduler_->nextMeeting(now), now));
    }
}

} // namespace ovra
