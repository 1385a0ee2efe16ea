// The tray icon: the application's one permanent presence, with the minutes to the next meeting.
#include "app/AppDelegate.h"

#include "app/MenuBarIcon.h"
#include "calendar/Scheduler.h"
#include "ui/StatusItem.h"

#include <cmath>

namespace ovra {

namespace {

constexpr double iconPoints = 18;

} // namespace

void AppDelegate::installStatusItem()
{
    statusItem_ = std::make_unique<StatusItem>();
    statusItem_->setImage(MenuBarIcon::make(iconPoints, 2), "Ovra");
    statusItem_->onActivate = life_.guard([this] { toggleMenu(); });
}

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

void AppDelegate::updateStatusTitle()
{
    SystemTime now = systemNow();
    auto paused = scheduler_->pausedUntil();
    bool isPaused = paused && *paused > now;
    if (statusItem_ && isPaused != showingPausedIcon_) {
        showingPausedIcon_ = isPaused;
        if (isPaused)
            statusItem_->setImage(MenuBarIcon::paused(iconPoints, 2), "Ovra paused");
        else
            statusItem_->setImage(MenuBarIcon::make(iconPoints, 2), "Ovra");
    }
    std::string title = isPaused ? std::string() : statusTitle(paused, scheduler_->nextMeeting(now), now);
    if (statusItem_)
        statusItem_->setTitle(title);
}

} // namespace ovra
