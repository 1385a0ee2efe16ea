// The calendar page's state and operations; its views are in CalendarCardBody.cpp.
#include "calendar-views/CalendarCard.h"

#include "calendar-views/EventEditing.h"
#include "calendar-views/MonthCommand.h"
#include "calendar-views/StripCommand.h"
#include "calendar-views/StripStatus.h"
#include "calendar/LocalCalendar.h"
#include "calendar/Scheduler.h"
#include "overlay/OverlayNotifications.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"

#include <nlohmann/json.hpp>

namespace ovra {

// The first request has token 0, and each later one takes the last token plus 1. lastMode_ starts
// as the stored mode, so only a real change counts as one.
CalendarCard::CalendarCard(Scheduler& scheduler, CalendarAuth& auth, Settings& settings, OverlayTheme theme,
                           Actions actions)
    : scheduler_(scheduler), auth_(auth), settings_(settings), theme_(std::move(theme)), actions_(std::move(actions)),
      anchor_(OvraClock::now()), madeAt_(systemNow()), request_(StripRequest::show(anchor_, 0)), command_(std::make_shared<StripCommand>()),
      status_(std::make_shared<StripStatus>()), month_(std::make_shared<MonthCommand>(anchor_)),
      lastMode_(mode())
{
    command_->request.set(request_);
    // Catches mode changes written to the settings from elsewhere. The comparison with lastMode_
    // drops writes that leave the mode as it was.
    modeObserver_ = settings_.observe(calendarModeKey, life_.guard([this](const std::string&) {
        if (mode() != lastMode_)
            modeChanged();
    }));
    arrowObserver_ = NotificationCenter::shared().observe(ovraMenuArrow, life_.guard([this](const Notification& n) {
        if (!actions_.isActive || !actions_.isActive() || !n.object)
            return;
        try {
            // stoi stops at the first character it can't use, so "1x" would pass as 1; comparing
            // used with the full length rejects it.
            size_t used = 0;
            int step = std::stoi(*n.object, &used);
            if (used == n.object->size())
                this->step(step);
        } catch (const std::exception&) {
            // Not a number: not an arrow.
        }
    }));
}

CalendarCard::~CalendarCard()
{
    // Ended first, so the guarded observers and the rest timer no longer call into a page that is
    // being destroyed.
    life_.end();
    // A page that goes while shown (its menu was torn down) is hidden too.
    if (isShown_)
        scheduler_.setBrowseRange(std::nullopt);
}

// The setting is the only source of the mode; lastMode_ just remembers which one was last acted
// on.
CalendarMode CalendarCard::mode() const { return calendarModeFromRaw(settings_.string(calendarModeKey, "week")); }

void CalendarCard::setMode(CalendarMode mode)
{
    settings_.set(calendarModeKey, rawValue(mode));
    // If the observer has already run during the set above, lastMode_ is up to date and the change
    // isn't handled twice.
    if (mode != lastMode_)
        modeChanged();
}

void CalendarCard::setTheme(OverlayTheme theme)
{
    theme_ = std::move(theme);
    publishChange();
}

void CalendarCard::setAnchor(SystemTime anchor)
{
    anchor_ = anchor;
    anchorChanged();
}

// The end is exclusive: with 7 days before and 14 after, the strip holds 21 days, the anchor's own
// being the eighth.
TimeRange CalendarCard::stripInterval() const
{
    return {LocalCalendar::startOfDay(anchor_, -daysBefore_), LocalCalendar::startOfDay(anchor_, daysAfter_)};
}

// Starts at the week that holds the first of the month, so it can begin with days of the month
// before. Its length is fixed, whatever the month.
TimeRange CalendarCard::monthGridInterval(SystemTime month)
{
    SystemTime first = LocalCalendar::startOfWeek(LocalCalendar::startOfMonth(month));
    return {first, LocalCalendar::startOfDay(first, monthGridDays)};
}

// Runs from the start of the previous month's grid to the end of the next one's, with the current
// grid in between.
TimeRange CalendarCard::monthNeighboursInterval() const
{
    return {monthGridInterval(LocalCalendar::addMonths(anchor_, -1)).start,
            monthGridInterval(LocalCalendar::addMonths(anchor_, 1)).end};
}

// Lists the day starts inside the interval. If it begins in the middle of a day, that day is left
// out, as its start lies before the interval.
std::vector<SystemTime> CalendarCard::days(TimeRange interval)
{
    std::vector<SystemTime> out;
    // Day start to day start: a day that begins at 01:00 must not pass its 01:00 to the next.
    for (SystemTime d = LocalCalendar::startOfDay(interval.start); d < interval.end; d = LocalCalendar::startOfDay(d, 1))
        if (d >= interval.start)
            out.push_back(d);
    return out;
}

// In month mode the anchor itself moves. In week mode it stays and the strip is asked to page; the
// raised token tells two equal steps apart.
void CalendarCard::step(int n)
{
    if (mode() == CalendarMode::Month) {
        setAnchor(LocalCalendar::addMonths(anchor_, n));
        return;
    }
    nextRequest(StripRequest::page(n, request_.token + 1));
}

void CalendarCard::goToday()
{
    SystemTime now = OvraClock::now();
    TimeRange window = stripInterval();
    // With today already in the window, a request is enough and the grown window is kept; moving
    // the anchor would reset it.
    if (mode() == CalendarMode::Week && window.start <= now && now < window.end) {
        nextRequest(StripRequest::today(request_.token + 1));
        return;
    }
    setAnchor(now);
}

// Picks a day the user can see: in month mode today if it falls in the month shown, else the first
// of that month; in week mode today, or the first visible day once today is scrolled out of view.
SystemTime CalendarCard::newEventDay() const
{
    SystemTime now = OvraClock::now();
    if (mode() == CalendarMode::Month)
        return LocalCalendar::sameMonth(anchor_, now) ? now : LocalCalendar::startOfMonth(anchor_);
    const auto& visible = status_->visibleDays.get();
    if (status_->todayHidden.get() && visible)
        return visible->first;
    return now;
}

void CalendarCard::updateRange()
{
    scheduler_.setBrowseRange(mode() == CalendarMode::Month ? monthGridInterval() : stripInterval());
}

// Rebuilds only when the interval or the scheduler's revision differs from the stored key. The
// reference is to the cache itself, so a later call may change its contents.
const StripData& CalendarCard::stripDays()
{
    scheduler_.visibleMeetings();  // brings the visible cache (and so its revision) up to date
    int revision = scheduler_.visibleRevisionCount();
    TimeRange interval = stripInterval();
    if (stripData_.key && stripData_.key->first == interval && stripData_.key->second == revision)
        return stripData_;
    stripData_.days = days(interval);
    stripData_.byDay = Meeting::byDay(scheduler_.meetings(interval), stripData_.days);
    stripData_.key = std::make_pair(interval, revision);
    return stripData_;
}

// Widens the window without touching the anchor or sending a request, so the strip isn't told to
// move. While the page is hidden the scheduler isn't told either; shown passes on the range later.
void CalendarCard::nearStart()
{
    if (daysBefore_ > growthLimit)
        return;
    daysBefore_ += growthStep;
    if (isShown_)
        updateRange();
    publishChange();
}

void CalendarCard::nearEnd()
{
    if (daysAfter_ > growthLimit)
        return;
    daysAfter_ += growthStep;
    if (isShown_)
        updateRange();
    publishChange();
}

// The anchor goes first, so the request made by the mode change already names the picked day. If
// the mode is week already, setAnchor has done all the work.
void CalendarCard::pickDay(SystemTime day)
{
    setAnchor(day);
    setMode(CalendarMode::Week);
}

void CalendarCard::shown()
{
    isShown_ = true;
    updateRange();
    sideways();
    if (mode() == CalendarMode::Month)
        showMonth();
}

void CalendarCard::hidden()
{
    isShown_ = false;
    scheduler_.setBrowseRange(std::nullopt);
}

// Keeps request_ and the command the same, since the next token is counted from request_.
void CalendarCard::nextRequest(StripRequest request)
{
    request_ = request;
    command_->request.set(request);
}

// lastMode_ is updated before anything else, so a repeated notice of the same mode finds nothing
// to do.
void CalendarCard::modeChanged()
{
    lastMode_ = mode();
    if (lastMode_ == CalendarMode::Month)
        showMonth();
    if (isShown_)
        sideways();
    nextRequest(StripRequest::show(anchor_, request_.token + 1));
    if (isShown_)
        updateRange();
    publishChange();
}

void CalendarCard::anchorChanged()
{
    // Back to the default window, dropping earlier growth. This has to come before updateRange,
    // which reads both values.
    daysBefore_ = windowBefore;
    daysAfter_ = windowAfter;
    nextRequest(StripRequest::show(anchor_, request_.token + 1));
    if (isShown_)
        updateRange();
    // The month grid follows its command; the strip's window moved with the anchor.
    if (mode() == CalendarMode::Month)
        showMonth();
    else
        publishChange();
}

void CalendarCard::showMonth()
{
    // Set only when different, so showing the same month again doesn't announce a change. The
    // timer below is started either way.
    if (month_->month.get() != anchor_)
        month_->month.set(anchor_);
    restTimer_ = MainLoop::main().after(monthRest, life_.guard([this] { restedOnMonth(); }));
}

void CalendarCard::restedOnMonth()
{
    // The mode may have changed while the timer ran, and the wider month range would then replace
    // the strip's.
    if (mode() != CalendarMode::Month)
        return;
    // Loaded and built ahead, so a step finds the next month's meetings and grid.
    if (isShown_)
        scheduler_.setBrowseRange(monthNeighboursInterval());
    if (month_->settled.get() != anchor_)
        month_->settled.set(anchor_);
}

// Passes true in week mode and false in month mode; the callback is optional.
void CalendarCard::sideways()
{
    if (actions_.onSideways)
        actions_.onSideways(mode() == CalendarMode::Week);
}

} // namespace ovra
