#pragma once

#include "calendar-views/CalendarMode.h"
#include "calendar-views/StripData.h"
#include "calendar-views/StripRequest.h"
#include "calendar/CalendarSource.h"
#include "platform/NotificationCenter.h"
#include "platform/Signal.h"
#include "themes/OverlayTheme.h"
#include "ui/views/State.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>
#include <vector>

namespace ovra {

class CalendarAuth;
class MonthCommand;
class Scheduler;
class Settings;
class StripCommand;
class StripStatus;

// The calendar page of the overlay menu: the week strip or the month grid under a header, built
// around one date, the anchor. In week mode it keeps a window of days around the anchor's day that
// grows by 28 days when the strip comes near an end. It tells the scheduler what it browses and
// answers the arrow keys. Every day is a calendar day of the user's zone. Main thread only.
class CalendarCard : public Observable {
public:
    static constexpr int windowBefore = 14;
    static constexpr int windowAfter = 28;
    static constexpr int growthStep = 28;
    static constexpr int growthLimit = 364;
    static constexpr int monthGridDays = 42;
    static constexpr double redrawPeriod = 30;
    // How long the month grid rests on a month before its neighbours are loaded and built.
    static constexpr Duration monthRest = std::chrono::milliseconds(400);

    struct Actions {
        // Asked when an arrow arrives: the page is in front.
        std::function<bool()> isActive;
        // Whether the content scrolls sideways (true in week mode).
        std::function<void(bool)> onSideways;
        // Closes the menu.
        std::function<void()> onClose;
    };

    CalendarCard(Scheduler& scheduler, CalendarAuth& auth, Settings& settings, OverlayTheme theme, Actions actions);
    ~CalendarCard() override;

    // The page as a view; rebuilt when the page, the scheduler or the accounts change.
    View body();

    CalendarMode mode() const;
    void setMode(CalendarMode mode);
    SystemTime anchor() const { return anchor_; }
    void setAnchor(SystemTime anchor);
    int daysBefore() const { return daysBefore_; }
    int daysAfter() const { return daysAfter_; }
    const StripRequest& request() const { return request_; }
    const std::shared_ptr<StripStatus>& status() const { return status_; }
    const std::shared_ptr<MonthCommand>& monthCommand() const { return month_; }
    const OverlayTheme& theme() const { return theme_; }
    // The menu's shown theme changed: the page keeps its place and draws with the new one.
    void setTheme(OverlayTheme theme);

    TimeRange stripInterval() const;
    TimeRange monthGridInterval() const { return monthGridInterval(anchor_); }
    // The 42 days from the start of the week that holds the first of the month.
    static TimeRange monthGridInterval(SystemTime month);
    // The grids of the month before the anchor's, the anchor's and the one after it.
    TimeRange monthNeighboursInterval() const;
    // The start of each day of the interval.
    static std::vector<SystemTime> days(TimeRange interval);

    // −1 back, +1 forward: a month, or a page of the strip.
    void step(int n);
    void goToday();
    // The day a new event starts on: today, the first visible day or the first of the shown month.
    SystemTime newEventDay() const;
    void updateRange();

    // The strip's days and per-day meetings, remade only when the window or the visible meetings changed.
    const StripData& stripDays();

    // The strip's reports.
    void nearStart();
    void nearEnd();
    // A day picked in the month grid: its week in the strip.
    void pickDay(SystemTime day);

    // The page comes on screen or leaves it.
    void shown();
    void hidden();

private:
    // A command for the strip: the strip alone observes it, so a page step rebuilds no more.
    void nextRequest(StripRequest request);
    void modeChanged();
    void anchorChanged();
    void sideways();
    // Month mode: the shown month to the pager, and its neighbours once the page rests on it.
    void showMonth();
    void restedOnMonth();

    Scheduler& scheduler_;
    CalendarAuth& auth_;
    Settings& settings_;
    OverlayTheme theme_;
    Actions actions_;
    SystemTime anchor_;
    SystemTime madeAt_;  // where the 30 s redraws count from
    int daysBefore_ = windowBefore;
    int daysAfter_ = windowAfter;
    StripRequest request_;
    std::shared_ptr<StripCommand> command_;
    std::shared_ptr<StripStatus> status_;
    std::shared_ptr<MonthCommand> month_;
    Timer restTimer_;
    StripData stripData_;
    CalendarMode lastMode_;
    bool isShown_ = false;
    Subscription modeObserver_;
    NotificationObserver arrowObserver_;
    Lifetime life_;
};

} // namespace ovra
