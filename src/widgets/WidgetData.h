#pragma once

#include "calendar/Meeting.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/PowerSources.h"
#include "platform/Signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Scheduler;

// The live data every widget shares, wherever it is drawn: today's meetings and the battery, with
// the questions several widgets ask of the working day. Main loop only; the battery is read on a
// serial queue and lands back here.
class WidgetData {
public:
    using Battery = PowerSources::Battery;
    struct Load {
        int minutes = 0;
        SystemTime nextBreak;
    };

    static constexpr double batteryPeriod = 60;

    static WidgetData& shared();
    WidgetData(PowerSources power, MainLoop& loop);
    ~WidgetData();

    // Today's meetings that count for the widgets (not all-day, not declined), sorted by start.
    const std::vector<Meeting>& today() const { return today_; }
    const std::optional<Battery>& battery() const { return battery_; }

    // Follows the scheduler's meeting list from now on (listener "widgetData").
    void attach(Scheduler& scheduler);
    // Keeps the meetings of now's day; `now` comes from the application clock.
    void setMeetings(const std::vector<Meeting>& meetings, SystemTime now);

    // Free seconds left in the workday between the hours `start` and `end` of now's day.
    double freeTime(SystemTime now, double start, double end) const;
    // The first meeting starting after `after` that isn't `skipping`, else one in progress.
    std::optional<Meeting> nextUp(SystemTime after, const std::optional<std::string>& skipping) const;
    // Booked minutes of the day and the end of the chain of meetings with gaps under half an hour.
    Load load(SystemTime now) const;

    // Reads the battery, at most once a minute.
    void refreshBattery();
    // Believable meetings and battery for previews and snapshots, around the application clock.
    void useSamples();

    // Called after anything published changed.
    Subscription observe(std::function<void()> observer);

private:
    PowerSources power_;
    MainLoop& loop_;
    std::unique_ptr<SerialQueue> reader_;
    std::vector<Meeting> today_;
    std::optional<Battery> battery_;
    std::optional<SystemTime> batteryFetchedAt_;
    Signal<> changed_;
    Lifetime life_;
};

} // namespace ovra
