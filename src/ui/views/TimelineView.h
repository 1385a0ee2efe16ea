#pragma once

#include "platform/MainLoop.h"
#include "ui/views/ViewValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// Timelines on the application clock.
enum class TimelineMode { Normal, LowFrequency };
class TimelineSchedule {
public:
    virtual ~TimelineSchedule() = default;
    // Entries from `start` on: a source of dates, nothing at the end.
    virtual std::function<std::optional<SystemTime>()> entries(SystemTime start, TimelineMode mode) const = 0;
    // An every-frame schedule (entries are frame times).
    virtual bool everyFrame() const { return false; }
    virtual bool pausedFrames() const { return false; }
    static std::shared_ptr<TimelineSchedule> periodic(SystemTime from, double by);
    static std::shared_ptr<TimelineSchedule> explicitDates(std::vector<SystemTime> dates);
    static std::shared_ptr<TimelineSchedule> animation(bool paused = false);
};
struct TimelineContext {
    SystemTime date;
};
// `identity` marks a new schedule: the timeline takes a schedule afresh when it changes.
View TimelineView(std::shared_ptr<TimelineSchedule> schedule, std::function<View(const TimelineContext&)> content,
                  std::string identity = {});

} // namespace ovra
