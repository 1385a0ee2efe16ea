#include "calendar-views/EventEditing.h"

#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"

namespace ovra::EventEditing {

namespace {

struct Slot {
    Scheduler* scheduler = nullptr;
    Lifetime::Token alive;
};

Slot& slot()
{
    static Slot s;
    return s;
}

} // namespace

Scheduler* scheduler()
{
    Slot& s = slot();
    return s.scheduler && s.alive ? s.scheduler : nullptr;
}

void setScheduler(Scheduler* scheduler)
{
    slot() = {scheduler, scheduler ? scheduler->lifetime() : Lifetime::Token{}};
}

namespace {
CalendarAuth* authSlot = nullptr;
} // namespace

CalendarAuth& auth() { return authSlot ? *authSlot : CalendarAuth::shared(); }

void setAuth(CalendarAuth* auth) { authSlot = auth; }

} // namespace ovra::EventEditing
