#pragma once

namespace ovra {

class CalendarAuth;
class Scheduler;

// The scheduler the event views work with. They open in popups outside the calendar page's view
// tree, so the page leaves its scheduler here when it is shown. Main thread only.
namespace EventEditing {

// The scheduler, or none when none was set or it has gone since.
Scheduler* scheduler();
void setScheduler(Scheduler* scheduler);
// The account manager the prompts ask; the application's one unless the page set another.
CalendarAuth& auth();
void setAuth(CalendarAuth* auth);

} // namespace EventEditing
} // namespace ovra
