#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ovra {

class Scheduler;
struct CalendarInfo;

// The user's calendars as (id, name) pairs in the shared settings (`calendarDirectory`), for the
// connector process, which can't read the calendar services itself.
namespace CalendarDirectory {

struct Entry {
    std::string id;    // account id, "|", provider calendar id
    std::string name;  // display name; a feed's address is shown by its host
    bool operator==(const Entry&) const = default;
};

// Keeps the directory following the scheduler's calendar list, starting now.
void publish(Scheduler& scheduler);
// Stores the list; an empty list leaves the stored directory as it was.
void store(const std::vector<CalendarInfo>& calendars);
std::vector<Entry> load();
// The name shown for a calendar.
std::string displayName(const std::string& name);

} // namespace CalendarDirectory

} // namespace ovra
