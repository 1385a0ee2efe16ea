#pragma once

#include "platform/MainLoop.h"

#include <string>

namespace ovra {

// A scroll command from the calendar page to the day strip. Every new command takes the previous
// token plus one, so repeating a kind is still a change.
struct StripRequest {
    enum class Kind { Show, Page, Today };
    Kind kind = Kind::Show;
    SystemTime date;  // Show: bring this date's column to the leading edge, at once
    int count = 0;    // Page: move by this many weeks, animated
    long long token = 0;

    static StripRequest show(SystemTime date, long long token) { return {Kind::Show, date, 0, token}; }
    static StripRequest page(int count, long long token) { return {Kind::Page, {}, count, token}; }
    static StripRequest today(long long token) { return {Kind::Today, {}, 0, token}; }

    // The kind as the navigation trace writes it: "today", "page(-1)", "show(2026-03-14 09:00:00 +0000)".
    std::string describe() const;
    bool operator==(const StripRequest& other) const;
};

} // namespace ovra
