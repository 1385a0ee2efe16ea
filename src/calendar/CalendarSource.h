#pragma once
#include "calendar/Meeting.h"
#include "platform/Task.h"

#include <functional>
#include <string>
#include <vector>

namespace ovra {

struct TimeRange {
    SystemTime start;
    SystemTime end;
    bool operator==(const TimeRange&) const = default;
};

// What one fetch over all accounts returns. It never fails as a whole: each failed account or calendar
// adds a line to `failures` and its id to the matching list.
struct CalendarFetch {
    std::vector<CalendarInfo> calendars;
    std::vector<Meeting> meetings;  // one per id, ascending start
    std::vector<std::string> failures;
    std::vector<std::string> failedAccounts;   // account ids that gave nothing this time
    std::vector<std::string> failedCalendars;  // calendar keys whose events failed
};

// Where the scheduler gets its calendars and meetings from: the accounts and their providers.
class CalendarSource {
public:
    using EnableTest = std::function<bool(const CalendarInfo&)>;
    virtual ~CalendarSource() = default;
    virtual bool hasAccounts() const = 0;
    // Whether the computer's own calendars are among the accounts (their changes start a refresh).
    virtual bool hasMacCalendars() const = 0;
    // Calendars of every account, and the meetings in the range of the calendars the test enables.
    virtual Task<CalendarFetch> fetch(TimeRange range, EnableTest isEnabled) = 0;
};

// A source without accounts: it fetches nothing. Schedulers that are never started (the captures,
// the benchmark scenes) take it.
class NoCalendars final : public CalendarSource {
public:
    bool hasAccounts() const override { return false; }
    bool hasMacCalendars() const override { return false; }
    Task<CalendarFetch> fetch(TimeRange, EnableTest) override { co_return CalendarFetch{}; }
};

// One meeting per id (the first seen wins), stably sorted by start: how a fetch merges the meetings
// of its calendars.
std::vector<Meeting> mergeMeetings(std::vector<std::vector<Meeting>> perCalendar);

} // namespace ovra
