#pragma once

#include "calendar/CalendarSource.h"
#include "calendar/Meeting.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace ovra {

// The strip's days and meetings, kept for the strip interval and the scheduler's visible revision
// they were made for. Never observed: storing into it redraws nothing.
struct StripData {
    std::optional<std::pair<TimeRange, int>> key;
    std::vector<SystemTime> days;
    std::map<SystemTime, std::vector<Meeting>> byDay;
};

} // namespace ovra
