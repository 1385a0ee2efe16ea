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
    // DUE is a DATE: due some time that day rather than at its start.
    bool dueIsDay = false;
    bool operator==(const LocalTodo&) const = default;
};

} // namespace ovra
