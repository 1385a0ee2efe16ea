/*
 * Passes the scheduler and the account manager down the view tree under two environment keys and
 * reads them back for the views below.
 */
#include "calendar-views/EventEditing.h"

#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "ui/views/View.h"

namespace ovra::EventEditing {

const EnvironmentKey<SchedulerRef> schedulerKey{"calendar.editingScheduler", {}};
const EnvironmentKey<CalendarAuth*> authKey{"calendar.editingAuth", nullptr};

SchedulerRef scheduler(const Scope& s) { return s.environment(schedulerKey); }

CalendarAuth& auth(const Scope& s)
{
    CalendarAuth* a = s.environment(authKey);
    return a ? *a : CalendarAuth::shared();
}

View editing(View view, Scheduler& scheduler, CalendarAuth& auth)
{
    // The token makes get() return null once the scheduler is gone; `auth` goes as a bare pointer
    // and must outlive the views.
    return view.environment(schedulerKey, SchedulerRef{&scheduler, scheduler.lifetime()})
        .environment(authKey, &auth);
}

} // namespace ovra::EventEditing
