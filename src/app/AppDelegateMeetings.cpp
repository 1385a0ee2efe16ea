// Meetings on screen: the due handler, snoozing, the test overlay and the theme preview.
#include "app/AppDelegate.h"

#include "calendar/Scheduler.h"
#include "overlay/OverlayContent.h"
#include "overlay/OverlayController.h"
#include "platform/Settings.h"
#include "themes/OverlayTheme.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

// This id marks the made-up meeting: snoozed() ignores it and previewTheme() may replace it on
// screen.
constexpr const char* testMeetingID = "test";

// An integer setting of minutes at least 1 and at most a day, whatever the shared file holds.
int minutesSetting(const Settings& settings, const char* key)
{
    double value = settings.number(key, 1);
    // NaN and infinity are turned away here because casting them to int is undefined. 0 and -5
    // also give 1.
    if (!std::isfinite(value) || value < 1)
        return 1;
    // Bounded before the cast, so a huge number can't overflow the int. The fraction is dropped:
    // 7.9 gives 7.
    return static_cast<int>(std::min(value, Scheduler::maxLeadMinutes));
}

} // namespace

int AppDelegate::leadMinutes() const { return minutesSetting(*services_.settings, "leadMinutes"); }
int AppDelegate::snoozeMinutes() const { return minutesSetting(*services_.settings, "snoozeMinutes"); }

Meeting AppDelegate::testMeeting(SystemTime start)
{
    Meeting m;
    m.id = testMeetingID;
    m.title = "Test meeting";
    m.start = start;
    m.end = start + std::chrono::seconds(1800);
    m.joinURL = "https://meet.google.com/";
    m.attendeeCount = 4;
    m.calendarName = "Ovra";
    m.triggersOverlay = true;
    m.isOrganizer = true;
    return m;
}

// Returns true once the meeting's overlay was shown, false when there is no screen or the meeting
// on screen keeps its place.
bool AppDelegate::due(const Meeting& meeting)
{
    if (services_.backend->screens().empty())
        return false;
    std::optional<Meeting> previous;
    if (!overlay_->windows().empty() && overlay_->meeting()) {
        const Meeting& shown = *overlay_->meeting();
        // The meeting on screen gives way only to one that starts later. With a 10:00 meeting
        // shown, another at 10:00 is refused and one at 10:15 replaces it.
        if (!(shown.start < meeting.start))
            return false;
        // A replaced meeting that is still running goes along as the previous one; an ended one is
        // dropped.
        if (shown.end > systemNow())
            previous = shown;
    }
    // Read before show() replaces what is on screen.
    bool setupWasShowing = overlay_->isShowingOnboarding();
    orderOutSignInWindow();
    overlay_->show(OverlayContent::meeting(meeting, previous));
    if (setupWasShowing)
        overlay_->onHidden = life_.guard([this] { resumeOnboardingSoon(); });
    return true;
}

void AppDelegate::comingDue(const Meeting& meeting)
{
    if (!services_.backend->screens().empty())
        overlay_->prepareForDue(meeting);
}

void AppDelegate::snoozed(const Meeting& meeting)
{
    if (meeting.id == testMeetingID)
        return;
    // The scheduler takes seconds: 5 minutes become 300.
    scheduler_->snooze(meeting, snoozeMinutes() * 60.0);
}

void AppDelegate::testOverlay()
{
    orderOutSignInWindow();
    // With leadMinutes at 5, the test meeting starts five minutes from now.
    SystemTime start = systemNow() + std::chrono::minutes(leadMinutes());
    overlay_->show(OverlayContent::meeting(testMeeting(start)));
    overlay_->onHidden = life_.guard([this] {
        // Posted, so the menu opens on a later turn of the main loop and not inside the overlay's
        // own callback.
        MainLoop::main().post(life_.guard([this] { showMenu(true, false); }));
    });
}

void AppDelegate::previewTheme(const std::string& themeID)
{
    // A real meeting on screen isn't covered by a preview; the test meeting is.
    if (overlay_->meeting() && !overlay_->windows().empty() && overlay_->meeting()->id != testMeetingID)
        return;
    Meeting test = testMeeting(systemNow() + std::chrono::seconds(60));
    overlay_->show(OverlayContent::meeting(test), OverlayTheme::named(themeID));
}

void AppDelegate::closeMenuRequest()
{
    if (overlay_->isShowingMenu())
        overlay_->hide(true, 0.2, true);
}

} // namespace ovra
