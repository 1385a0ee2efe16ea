#pragma once

#include "calendar/Meeting.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <string>
#include <vector>

namespace ovra {

class CalendarAuth;
class Scheduler;

// The agenda block of the menu's home page: the next meeting under a live countdown, its day, time
// and calendar, a Join button, and the meetings that follow. No state of its own: each draw asks the
// scheduler and the accounts anew.
struct UpNextCard {
    Scheduler& scheduler;
    CalendarAuth& auth;
    OverlayTheme theme;
    std::function<void()> onClose;

    View body() const;

    // The countdown text: "IN 5 MIN", "IN 1 H 0 MIN", "HAPPENING NOW", "ENDED" …
    static std::string relative(const Meeting& meeting, SystemTime now);
    // What follows `next`: the rest of its day and the first meeting of a later day, at least 2 and
    // at most 7, from `visible` (start order) at `now`.
    static std::vector<Meeting> laterMeetings(const std::vector<Meeting>& visible, const Meeting& next, SystemTime now);
};

} // namespace ovra
