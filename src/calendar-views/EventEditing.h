#pragma once

#include "platform/Lifetime.h"
#include "ui/views/State.h"

namespace ovra {

class CalendarAuth;
class Scheduler;

// What the event views edit with, as the calendar page passes it down its tree (and to the
// popups opened from it). Main thread only.
namespace EventEditing {

// A scheduler held while it lives.
struct SchedulerRef {
    Scheduler* scheduler = nullptr;
    Lifetime::Token alive;
    // The scheduler, or none when there is none or it has gone since.
    Scheduler* get() const { return scheduler && alive ? scheduler : nullptr; }
    // Two live ones at one address are one scheduler.
    bool operator==(const SchedulerRef& o) const { return get() == o.get(); }
};

extern const EnvironmentKey<SchedulerRef> schedulerKey;
// None: the application's account manager.
extern const EnvironmentKey<CalendarAuth*> authKey;

// The scheduler the view works with, none when none was passed down or it has gone since.
SchedulerRef scheduler(const Scope& s);
// The account manager the prompts ask.
CalendarAuth& auth(const Scope& s);
// The view with `scheduler` and `auth` passed down.
View editing(View view, Scheduler& scheduler, CalendarAuth& auth);

} // namespace EventEditing
} // namespace ovra
