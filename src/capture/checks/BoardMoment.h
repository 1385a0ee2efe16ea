#pragma once

#include <chrono>
#include <optional>

namespace ovra {

// The fixed moment the board rows read: today at 12:00:00 and the start of that day, in the
// process's zone. Nothing when the calendar gives no such time; the rows that need it then fail.
struct BoardMoment {
    std::optional<std::chrono::system_clock::time_point> now;
    std::optional<std::chrono::system_clock::time_point> today;

    // Noon of the day `current` falls on.
    static BoardMoment of(std::chrono::system_clock::time_point current);
};

} // namespace ovra
