#pragma once
#include "platform/MainLoop.h"

#include <optional>
#include <string>

namespace ovra {

// One open to-do of an iCalendar document (a VTODO).
struct LocalTodo {
    std::string uid;
    std::string title;  // SUMMARY; empty when there is none
    // DUE (a DATE is that day's start), else DTSTART + DURATION; none without either.
    std::optional<SystemTime> due;
    bool operator==(const LocalTodo&) const = default;
};

} // namespace ovra
